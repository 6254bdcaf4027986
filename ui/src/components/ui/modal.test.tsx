import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { Modal } from './modal';

describe('Modal', () => {
  it('shows nothing while closed', () => {
    render(<Modal isOpen={false} onClose={() => {}} title="Edit Printer" />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows its title, subtitle, body and footer, and closes by button, backdrop and Escape but not by a click inside', async () => {
    const onClose = vi.fn();
    render(
      <Modal isOpen onClose={onClose} title="Edit Printer" subtitle="OS Driver: DNP" footer={<button type="button">Save</button>}>
        <p>body</p>
      </Modal>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Edit Printer' });
    expect(dialog).toHaveTextContent('OS Driver: DNP');
    await userEvent.click(screen.getByText('body'));
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onClose).not.toHaveBeenCalled();

    await userEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    await userEvent.click(screen.getByTestId('modal-backdrop'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it('closes every open dialog on Escape, busy or not, and leaves the title bar uncovered below the header', () => {
    const first = vi.fn();
    const second = vi.fn();
    render(
      <>
        <Modal isOpen onClose={first} title="One" footer={<button type="button" disabled>Busy</button>} />
        <Modal isOpen onClose={second} title="Two" belowHeader />
      </>,
    );
    expect(screen.getAllByTestId('modal-backdrop')[1]).toHaveClass('top-14');
    expect(screen.getAllByTestId('modal-backdrop')[0]).toHaveClass('top-0');
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('has no footer band without a footer, and stops listening once closed', () => {
    const onClose = vi.fn();
    const { rerender } = render(<Modal isOpen onClose={onClose} title="About" maxWidth="sm" />);
    expect(screen.getByRole('dialog')).toHaveClass('max-w-sm');
    expect(screen.getByRole('dialog').children).toHaveLength(2);
    rerender(<Modal isOpen={false} onClose={onClose} title="About" />);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });
});

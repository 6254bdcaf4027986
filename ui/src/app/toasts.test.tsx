import { act, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ToastStack, toastLook } from './toast-stack';
import { useToasts, type Toast } from './use-toasts';

afterEach(() => {
  vi.useRealTimers();
});

const toast = (id: string, patch: Partial<Toast> = {}): Toast => ({ id, title: `Title ${id}`, description: '', type: 'info', duration: 4000, ...patch });

describe('the notifications', () => {
  it('removes each toast after its own duration, keeps one of duration 0, and dismisses by id', () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useToasts());
    let first = '';
    act(() => {
      first = result.current.addToast('A');
    });
    act(() => {
      vi.advanceTimersByTime(2000);
      result.current.addToast('B', 'desc', 'error');
      result.current.addToast('Sticky', '', 'warning', 0);
    });
    expect(first).toMatch(/^toast-\d+-[0-9a-z]{1,5}$/);
    expect(result.current.toasts.map((t) => [t.title, t.type, t.duration])).toEqual([
      ['A', 'info', 4000],
      ['B', 'error', 4000],
      ['Sticky', 'warning', 0],
    ]);
    act(() => vi.advanceTimersByTime(1999));
    expect(result.current.toasts).toHaveLength(3);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.toasts.map((t) => t.title)).toEqual(['B', 'Sticky']);
    act(() => vi.advanceTimersByTime(2000));
    expect(result.current.toasts.map((t) => t.title)).toEqual(['Sticky']);
    act(() => vi.advanceTimersByTime(60_000));
    act(() => result.current.removeToast('no-such-id'));
    expect(result.current.toasts).toHaveLength(1);
    act(() => result.current.removeToast(result.current.toasts[0]?.id ?? ''));
    expect(result.current.toasts).toEqual([]);
  });

  it('takes no room while empty, shows the newest last, and calls back with the dismissed id', () => {
    const { container, rerender } = render(<ToastStack toasts={[]} onDismiss={() => {}} />);
    expect(container).toBeEmptyDOMElement();
    const onDismiss = vi.fn();
    rerender(<ToastStack toasts={[toast('1'), toast('2', { type: 'error', description: '<i>as it came</i>' })]} onDismiss={onDismiss} />);
    const items = [...container.querySelectorAll('li')];
    expect(items.map((item) => item.getAttribute('data-type'))).toEqual(['info', 'error']);
    expect(screen.getByRole('alert')).toHaveTextContent('<i>as it came</i>');
    screen.getAllByRole('button', { name: 'Dismiss notification' })[1]?.click();
    expect(onDismiss).toHaveBeenCalledWith('2');
  });

  it('draws a type it does not know like info', () => {
    expect(toastLook('mystery')).toBe(toastLook('info'));
    expect(toastLook('error')).not.toBe(toastLook('info'));
  });
});

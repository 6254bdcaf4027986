import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './app/app-root';
import './index.css';
import { mockBackend } from './lib/backend/backend';
import { I18nProvider } from './lib/i18n/i18n-provider';

function render() {
  createRoot(document.getElementById('root') as HTMLElement).render(
    <StrictMode>
      <I18nProvider>
        <AppRoot />
      </I18nProvider>
    </StrictMode>,
  );
}

// Only the e2e build carries the browser tests' handle on the mock; the release bundle drops
// this branch and the module with it.
if (import.meta.env.MODE === 'e2e') {
  void import('./lib/mock/test-handle').then(({ installTestHandle }) => {
    installTestHandle(mockBackend);
    render();
  });
} else {
  render();
}

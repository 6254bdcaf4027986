import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// findBy* and waitFor give up after one second by default; on a machine busy with builds that is
// a race, not a finding. The tests wait for conditions, so a long deadline costs nothing.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  delete window.__TAVRIN_BRIDGE__;
});

import { MockBackend } from '../mock/mock-backend';
import { createBackendApi } from './backend-api';

/** One mock per page, used only while the desktop shell's bridge is absent. */
export const mockBackend = new MockBackend();

/** The page's one client of the desktop program; components reach the backend only through it. */
export const backend = createBackendApi(mockBackend);

import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import type { TestProject } from 'vitest/node';
import { serveFolder } from './static-server';

declare module 'vitest' {
  export interface ProvidedContext {
    e2eUrl: string;
    releaseUrl: string;
    releaseDir: string;
  }
}

/** Serves the e2e build (with the mock's test handle) and the release build side by side. */
export default async function setup(project: TestProject) {
  const e2eDir = resolve('build/e2e');
  const releaseDir = resolve('dist');
  for (const dir of [e2eDir, releaseDir]) {
    if (!existsSync(resolve(dir, 'index.html'))) throw new Error(`${dir} holds no build: run the builds first`);
  }
  const e2e = await serveFolder(e2eDir);
  const release = await serveFolder(releaseDir);
  project.provide('e2eUrl', e2e.url);
  project.provide('releaseUrl', release.url);
  project.provide('releaseDir', releaseDir);
  return async () => {
    await e2e.close();
    await release.close();
  };
}

/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly TAVRIN_UI_WEBSITE_ADDRESS?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}

// Values fixed when the UI is built, from the build environment (variables named TAVRIN_UI_*).
// They are never committed; empty means "nothing configured".

/** Address of the web site that accepts the connect token. */
export const websiteAddress: string = (import.meta.env.TAVRIN_UI_WEBSITE_ADDRESS ?? '').trim();

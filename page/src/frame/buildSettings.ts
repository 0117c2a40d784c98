// The maker's settings the build puts into the page (build.mjs --define):
// the website, the feedback endpoint's origin and the contact id; and the
// fallbacks shown when the shell cannot give the name or the version.

declare const __TABULANE_WEBSITE__: string;
declare const __TABULANE_FEEDBACK_ORIGIN__: string;
declare const __TABULANE_CONTACT_ID__: string;

function defined(read: () => string, fallback: string): string {
  try {
    const value = read();
    return typeof value === "string" && value !== "" ? value : fallback;
  } catch {
    // Not bundled (unit tests): the development placeholders.
    return fallback;
  }
}

export const WEBSITE_URL = defined(() => __TABULANE_WEBSITE__, "https://tabulane.invalid/");
export const FEEDBACK_ORIGIN = defined(() => __TABULANE_FEEDBACK_ORIGIN__, "https://feedback.tabulane.invalid");
export const CONTACT_ID = defined(() => __TABULANE_CONTACT_ID__, "tabulane-dev");
export const FALLBACK_APP_NAME = "Tabulane";
export const FALLBACK_VERSION = "0.1.0";

/** The feedback endpoint: the configured origin's "/api/feedback". */
export function feedbackUrl(): string {
  return FEEDBACK_ORIGIN.replace(/\/+$/, "") + "/api/feedback";
}

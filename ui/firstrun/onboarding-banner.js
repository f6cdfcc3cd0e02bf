// The settings onboarding banner.

export function initOnboardingBanner() {}

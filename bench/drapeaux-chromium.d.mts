export declare const DRAPEAUX_CHROMIUM: readonly string[];

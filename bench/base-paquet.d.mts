export declare const dossierWeb: string;
export declare function chargerDepuisWeb(nom: string): Promise<unknown>;
export declare function construirePaquetBase(entree?: string, nom?: string): Promise<string>;
export declare function pageBlancheEtChromium(
  titre: string,
  drapeaux: string[],
): Promise<{ url: string; contexte: import('playwright-core').BrowserContext; page: import('playwright-core').Page; fermer(): Promise<void> }>;

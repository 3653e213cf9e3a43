export declare const dossierWeb: string;
export declare function chargerDepuisWeb(nom: string): Promise<unknown>;
export declare function construirePaquetBase(): Promise<string>;

export declare function construirePaquetDocuments(): Promise<{ dossier: string; fichiers: Record<string, number> }>;
export declare function lireFichierPaquet(dossier: string, nom: string): Promise<Buffer>;

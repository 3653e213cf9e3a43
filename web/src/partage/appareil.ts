// Libellé de l'appareil envoyé à la jonction et à la connexion : tiré du texte d'agent du navigateur.

const REGLES: ReadonlyArray<[RegExp, string]> = [
  [/android/i, 'Téléphone / Tablette Android'],
  [/iphone|ipad|ios/i, 'iPhone / iPad'],
  [/windows/i, 'Ordinateur Windows'],
  [/mac/i, 'Ordinateur Mac'],
];

/** La première règle qui s'applique gagne ; « Navigateur collaborateur » sinon. */
export function libelle_appareil(agent: string): string {
  for (const [motif, libelle] of REGLES) if (motif.test(agent)) return libelle;
  return 'Navigateur collaborateur';
}

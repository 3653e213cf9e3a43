// Générateur de QR code maison (lien d'invitation d'équipe) : mode octet, niveau L,
// versions 1 à 8, masque 0. Aucune bibliothèque ni service réseau.

// ---- Corps de Galois GF(256), polynôme 0x11D, élément générateur 2 ----
const EXP = new Uint8Array(512);
const LOG = new Uint8Array(256);
(() => {
  let x = 1;
  for (let i = 0; i < 255; i++) {
    EXP[i] = x;
    LOG[x] = i;
    x <<= 1;
    if (x & 0x100) x ^= 0x11d;
  }
  // Recopie : une somme de deux logarithmes indexe la table sans réduction.
  for (let i = 255; i < 512; i++) EXP[i] = EXP[i - 255];
})();

function multiplier(a: number, b: number): number {
  return a === 0 || b === 0 ? 0 : EXP[LOG[a] + LOG[b]];
}

interface VersionQr {
  version: number;
  taille: number;
  donnees: number; // mots de code de données
  ecParBloc: number;
  blocs: number;
  alignements: number[];
}

const VERSIONS: readonly VersionQr[] = [
  { version: 1, taille: 21, donnees: 19, ecParBloc: 7, blocs: 1, alignements: [] },
  { version: 2, taille: 25, donnees: 34, ecParBloc: 10, blocs: 1, alignements: [6, 18] },
  { version: 3, taille: 29, donnees: 55, ecParBloc: 15, blocs: 1, alignements: [6, 22] },
  { version: 4, taille: 33, donnees: 80, ecParBloc: 20, blocs: 1, alignements: [6, 26] },
  { version: 5, taille: 37, donnees: 108, ecParBloc: 26, blocs: 1, alignements: [6, 30] },
  { version: 6, taille: 41, donnees: 136, ecParBloc: 18, blocs: 2, alignements: [6, 34] },
  { version: 7, taille: 45, donnees: 156, ecParBloc: 20, blocs: 2, alignements: [6, 22, 38] },
  { version: 8, taille: 49, donnees: 194, ecParBloc: 24, blocs: 2, alignements: [6, 24, 42] },
];

/** Octets utiles d'une version : indicateur de mode + compteur 8 bits = 12 bits, arrondis à 2 octets. */
export function capacite_octets(version: number): number {
  return VERSIONS[version - 1].donnees - 2;
}

// Niveau L + masque 0, déjà codé BCH et masqué.
const FORMAT_L_MASQUE0 = 0x77c4;
const INFO_VERSION: Record<number, number> = { 7: 0x07c94, 8: 0x085bc };

/** Polynôme générateur de degré n, coefficient de plus haut degré en tête (vaut 1). */
function generateur_rs(n: number): number[] {
  let poly = [1];
  for (let c = 0; c < n; c++) {
    const suivant = new Array<number>(poly.length + 1).fill(0);
    for (let j = 0; j < poly.length; j++) {
      suivant[j] ^= poly[j];
      suivant[j + 1] ^= multiplier(poly[j], EXP[c]);
    }
    poly = suivant;
  }
  return poly;
}

/** Mots de correction Reed–Solomon d'un bloc de données. */
export function correction_rs(donnees: readonly number[], n: number): number[] {
  const gen = generateur_rs(n);
  const tampon = [...donnees, ...new Array<number>(n).fill(0)];
  for (let i = 0; i < donnees.length; i++) {
    const facteur = tampon[i];
    if (facteur === 0) continue;
    for (let j = 0; j < gen.length; j++) tampon[i + j] ^= multiplier(gen[j], facteur);
  }
  return tampon.slice(donnees.length);
}

function choisir_version(nbOctets: number): VersionQr {
  return VERSIONS.find((v) => nbOctets <= v.donnees - 2) ?? VERSIONS[VERSIONS.length - 1];
}

/** Flux de mots de code entrelacés (données puis correction). */
function mots_de_code(octets: Uint8Array, v: VersionQr): number[] {
  const bits: number[] = [];
  const pousser = (valeur: number, longueur: number) => {
    for (let i = longueur - 1; i >= 0; i--) bits.push((valeur >>> i) & 1);
  };
  pousser(0b0100, 4);
  pousser(octets.length, 8);
  for (const o of octets) pousser(o, 8);
  const capaciteBits = v.donnees * 8;
  for (let i = 0; i < 4 && bits.length < capaciteBits; i++) bits.push(0);
  while (bits.length % 8 !== 0) bits.push(0);
  const donnees: number[] = [];
  for (let i = 0; i < bits.length; i += 8) {
    let o = 0;
    for (let j = 0; j < 8; j++) o = (o << 1) | bits[i + j];
    donnees.push(o);
  }
  for (let bourrage = 0xec; donnees.length < v.donnees; bourrage ^= 0xec ^ 0x11) donnees.push(bourrage);

  const tailleBloc = v.donnees / v.blocs;
  const blocs: number[][] = [];
  const corrections: number[][] = [];
  for (let b = 0; b < v.blocs; b++) {
    const bloc = donnees.slice(b * tailleBloc, (b + 1) * tailleBloc);
    blocs.push(bloc);
    corrections.push(correction_rs(bloc, v.ecParBloc));
  }
  const sortie: number[] = [];
  for (let i = 0; i < tailleBloc; i++) for (const bloc of blocs) sortie.push(bloc[i]);
  for (let i = 0; i < v.ecParBloc; i++) for (const ec of corrections) sortie.push(ec[i]);
  return sortie;
}

export interface SymboleQr {
  version: number;
  taille: number;
  /** Octets réellement codés (coupés à la capacité de la version). */
  octets: Uint8Array;
  /** modules[ligne][colonne] : true = sombre. */
  modules: boolean[][];
}

/** Construit la matrice du symbole pour un texte (UTF-8, sans désignateur ECI). */
export function encoder_qr(texte: string): SymboleQr {
  const tous = new TextEncoder().encode(texte);
  const v = choisir_version(tous.length);
  const octets = tous.slice(0, v.donnees - 2);
  const s = v.taille;
  const modules: (boolean | null)[][] = Array.from({ length: s }, () => new Array<boolean | null>(s).fill(null));
  const reserve: boolean[][] = Array.from({ length: s }, () => new Array<boolean>(s).fill(false));
  const poser = (l: number, c: number, sombre: boolean) => {
    modules[l][c] = sombre;
    reserve[l][c] = true;
  };

  // 1. Motifs de repérage et séparateurs.
  for (const [l0, c0] of [
    [0, 0],
    [0, s - 7],
    [s - 7, 0],
  ]) {
    for (let dl = -1; dl <= 7; dl++) {
      for (let dc = -1; dc <= 7; dc++) {
        const l = l0 + dl;
        const c = c0 + dc;
        if (l < 0 || l >= s || c < 0 || c >= s) continue;
        const dedans = dl >= 0 && dl <= 6 && dc >= 0 && dc <= 6;
        const anneau = dl === 0 || dl === 6 || dc === 0 || dc === 6;
        const centre = dl >= 2 && dl <= 4 && dc >= 2 && dc <= 4;
        poser(l, c, dedans && (anneau || centre));
      }
    }
  }
  // 2. Motifs de synchronisation.
  for (let i = 8; i <= s - 9; i++) {
    poser(6, i, i % 2 === 0);
    poser(i, 6, i % 2 === 0);
  }
  // 3. Motifs d'alignement (sauf sur les repères).
  for (const r of v.alignements) {
    for (const c of v.alignements) {
      if ((r === 6 && c === 6) || (r === 6 && c === s - 7) || (r === s - 7 && c === 6)) continue;
      for (let dl = -2; dl <= 2; dl++) {
        for (let dc = -2; dc <= 2; dc++) {
          poser(r + dl, c + dc, Math.max(Math.abs(dl), Math.abs(dc)) !== 1);
        }
      }
    }
  }
  // 4. Module sombre.
  poser(s - 8, 8, true);
  // 5. Zones de format réservées (remplies à l'étape 8).
  for (let i = 0; i <= 8; i++) {
    if (i === 6) continue;
    reserve[8][i] = true;
    reserve[i][8] = true;
  }
  for (let i = 0; i < 8; i++) {
    reserve[8][s - 1 - i] = true;
    reserve[s - 1 - i][8] = true;
  }
  // 6. Information de version (7 et 8).
  const infoVersion = INFO_VERSION[v.version];
  if (infoVersion !== undefined) {
    for (let i = 0; i < 18; i++) {
      const bit = ((infoVersion >>> i) & 1) === 1;
      const a = Math.floor(i / 3);
      const b = s - 11 + (i % 3);
      poser(a, b, bit);
      poser(b, a, bit);
    }
  }
  // 7. Données, masque 0.
  const mots = mots_de_code(octets, v);
  const totalBits = mots.length * 8;
  let indiceBit = 0;
  let montant = true;
  for (let droite = s - 1; droite >= 1; droite -= 2) {
    if (droite === 6) droite = 5;
    for (let k = 0; k < s; k++) {
      const l = montant ? s - 1 - k : k;
      for (let j = 0; j < 2; j++) {
        const c = droite - j;
        if (reserve[l][c]) continue;
        let bit = false;
        if (indiceBit < totalBits) bit = ((mots[indiceBit >>> 3] >>> (7 - (indiceBit & 7))) & 1) === 1;
        indiceBit++;
        modules[l][c] = (l + c) % 2 === 0 ? !bit : bit;
      }
    }
    montant = !montant;
  }
  // 8. Information de format (deux copies).
  for (let i = 0; i < 15; i++) {
    const bit = ((FORMAT_L_MASQUE0 >>> i) & 1) === 1;
    if (i <= 5) poser(i, 8, bit);
    else if (i <= 7) poser(i + 1, 8, bit);
    else poser(s - 15 + i, 8, bit);
    if (i <= 7) poser(8, s - 1 - i, bit);
    else if (i === 8) poser(8, 7, bit);
    else poser(8, 14 - i, bit);
  }
  return { version: v.version, taille: s, octets, modules: modules.map((ligne) => ligne.map((m) => m === true)) };
}

/** Image SVG du symbole (zone de silence de 4 modules). */
export function svg_qr(symbole: SymboleQr, taillePx = 220): string {
  const cote = symbole.taille + 8;
  let chemin = '';
  symbole.modules.forEach((ligne, l) => {
    ligne.forEach((sombre, c) => {
      if (sombre) chemin += `M${c + 4},${l + 4}h1v1h-1z`;
    });
  });
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${taillePx}" height="${taillePx}" ` +
    `viewBox="0 0 ${cote} ${cote}" shape-rendering="crispEdges">` +
    `<rect width="${cote}" height="${cote}" fill="#FFFFFF"/>` +
    `<path d="${chemin}" fill="#111318"/></svg>`
  );
}

/** QR code d'un texte, prêt pour un élément <img>. */
export function generer_qr_svg_data_url(texte: string, taillePx = 220): string {
  return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg_qr(encoder_qr(texte), taillePx));
}

import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { NOMS_ICONES, chemin_icone, est_nom_icone } from '../../src/interface/icones';
import { CATALOGUE } from '../../src/donnees/catalogue';

const WEB = fileURLToPath(new URL('../../', import.meta.url));
const PUBLIC = join(WEB, 'public');
const RACINE = join(WEB, '..');

// Lecteur XML minimal mais strict : balises appariées, attributs entre guillemets et uniques,
// une seule racine. Il suffit pour dire qu'un fichier « se lit » comme un document SVG.
interface Noeud {
  nom: string;
  attributs: Record<string, string>;
  enfants: Noeud[];
}

function lireXml(texte: string): Noeud {
  let i = 0;
  const pile: Noeud[] = [];
  let racine: Noeud | null = null;
  const echec = (motif: string): never => {
    throw new Error(motif + ' (position ' + i + ')');
  };
  const NOM = /[A-Za-z_][\w.:-]*/y;
  const lireNom = (): string => {
    NOM.lastIndex = i;
    const m = NOM.exec(texte);
    if (!m) echec('nom attendu');
    i = NOM.lastIndex;
    return m![0];
  };
  const blancs = () => {
    while (i < texte.length && /\s/.test(texte[i])) i++;
  };
  while (i < texte.length) {
    if (texte.startsWith('<?', i)) {
      const fin = texte.indexOf('?>', i);
      if (fin < 0 || racine || pile.length) echec('instruction mal placée');
      i = fin + 2;
    } else if (texte.startsWith('<!--', i)) {
      const fin = texte.indexOf('-->', i);
      if (fin < 0) echec('commentaire non fermé');
      i = fin + 3;
    } else if (texte.startsWith('</', i)) {
      i += 2;
      const nom = lireNom();
      blancs();
      if (texte[i] !== '>') echec('> attendu');
      i++;
      const ouvert = pile.pop();
      if (!ouvert || ouvert.nom !== nom) echec('balise fermante </' + nom + '> sans ouverture');
    } else if (texte[i] === '<') {
      i++;
      if (racine && pile.length === 0) echec('seconde racine');
      const parent = pile[pile.length - 1];
      const noeud: Noeud = { nom: lireNom(), attributs: {}, enfants: [] };
      if (parent) parent.enfants.push(noeud);
      else racine = noeud;
      for (;;) {
        const avant = i;
        blancs();
        if (texte.startsWith('/>', i)) {
          i += 2;
          break;
        }
        if (texte[i] === '>') {
          i++;
          pile.push(noeud);
          break;
        }
        if (i === avant) echec('espace attendu avant un attribut');
        const attr = lireNom();
        blancs();
        if (texte[i] !== '=') echec('= attendu');
        i++;
        blancs();
        const guillemet = texte[i];
        if (guillemet !== '"' && guillemet !== "'") echec('valeur sans guillemets');
        const fin = texte.indexOf(guillemet, i + 1);
        if (fin < 0) echec('valeur non fermée');
        const valeur = texte.slice(i + 1, fin);
        if (valeur.includes('<')) echec('< dans une valeur');
        if (attr in noeud.attributs) echec('attribut répété ' + attr);
        noeud.attributs[attr] = valeur;
        i = fin + 1;
      }
    } else {
      const fin = texte.indexOf('<', i);
      const morceau = texte.slice(i, fin < 0 ? texte.length : fin);
      if (pile.length === 0 && morceau.trim() !== '') echec('texte hors de la racine');
      i = fin < 0 ? texte.length : fin;
    }
  }
  if (pile.length) echec('balise <' + pile[pile.length - 1].nom + '> non fermée');
  if (!racine) echec('document vide');
  return racine!;
}

function tousLesNoeuds(n: Noeud): Noeud[] {
  return [n, ...n.enfants.flatMap(tousLesNoeuds)];
}

function lireSvg(chemin: string): Noeud {
  const racine = lireXml(readFileSync(chemin, 'utf8'));
  expect(racine.nom).toBe('svg');
  expect(racine.attributs.xmlns).toBe('http://www.w3.org/2000/svg');
  expect(racine.attributs.viewBox).toMatch(/^-?[\d.]+ -?[\d.]+ [\d.]+ [\d.]+$/);
  return racine;
}

/** Largeur et hauteur lues dans l'en-tête IHDR d'un PNG. */
function taillePng(chemin: string): [number, number] {
  const octets = readFileSync(chemin);
  expect(octets.subarray(0, 8).toString('hex')).toBe('89504e470d0a1a0a');
  expect(octets.subarray(12, 16).toString('ascii')).toBe('IHDR');
  return [octets.readUInt32BE(16), octets.readUInt32BE(20)];
}

describe('lecteur XML des tests', () => {
  it.each([
    ['balises croisées', '<svg viewBox="0 0 1 1"><g><path d="M0 0"></svg></g>'],
    ['balise non fermée', '<svg viewBox="0 0 1 1"><g>'],
    ['valeur sans guillemets', '<svg viewBox=0><path/></svg>'],
    ['attribut répété', '<svg a="1" a="2"/>'],
    ['deux racines', '<svg/><svg/>'],
    ['texte après la racine', '<svg/>reste'],
    ['attributs collés', '<svg a="1"b="2"/>'],
    ['document vide', '  '],
  ])('refuse un document malformé : %s', (_cas, texte) => {
    expect(() => lireXml(texte)).toThrow();
  });

  it('lit un document bien formé avec déclaration, commentaire et imbrication', () => {
    const racine = lireXml('<?xml version="1.0"?>\n<!-- c --><svg a=\'1\'><g><path d="M0 0"/></g><circle r="1"/></svg>\n');
    expect(racine.nom).toBe('svg');
    expect(racine.enfants.map((e) => e.nom)).toEqual(['g', 'circle']);
    expect(racine.enfants[0].enfants[0].attributs.d).toBe('M0 0');
  });
});

describe('jeu d’icônes', () => {
  const DOSSIER = join(PUBLIC, 'icones');
  const DESSIN = new Set(['path', 'circle', 'rect', 'line', 'polyline', 'polygon', 'ellipse']);

  it('a des noms uniques, en minuscules ASCII avec tirets', () => {
    expect(new Set(NOMS_ICONES).size).toBe(NOMS_ICONES.length);
    for (const nom of NOMS_ICONES) expect(nom).toMatch(/^[a-z]+(-[a-z]+)*$/);
  });

  it('a exactement un fichier SVG par nom, sans fichier orphelin', () => {
    const fichiers = readdirSync(DOSSIER)
      .filter((f) => f.endsWith('.svg'))
      .map((f) => f.slice(0, -4))
      .sort();
    expect(fichiers).toEqual([...NOMS_ICONES].sort());
  });

  it.each(NOMS_ICONES.map((n) => [n]))('%s.svg : SVG 24×24 au trait sombre fixe, sans contenu actif', (nom) => {
    const chemin = join(PUBLIC, chemin_icone(nom));
    expect(existsSync(chemin)).toBe(true);
    const texte = readFileSync(chemin, 'utf8');
    const racine = lireSvg(chemin);
    expect(racine.attributs.viewBox).toBe('0 0 24 24');
    // Affichée par <img> : currentColor n'hériterait de rien, le trait doit être fixe.
    expect(texte).not.toMatch(/currentColor/i);
    expect(racine.attributs).toMatchObject({
      fill: 'none',
      stroke: '#111318',
      'stroke-width': '2',
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
    });
    const noeuds = tousLesNoeuds(racine).slice(1);
    expect(noeuds.some((n) => DESSIN.has(n.nom))).toBe(true);
    for (const n of noeuds) {
      expect(DESSIN.has(n.nom) || n.nom === 'g' || n.nom === 'title').toBe(true);
      for (const attr of Object.keys(n.attributs)) expect(attr).not.toMatch(/href|^on/i);
      // Une couleur locale casserait l'inversion du thème sombre.
      if (n.attributs.stroke !== undefined) expect(n.attributs.stroke).toBe('#111318');
      if (n.attributs.fill !== undefined) expect(['none', '#111318']).toContain(n.attributs.fill);
      if (n.nom === 'path') expect(n.attributs.d).toMatch(/^[Mm][MmLlHhVvCcSsQqTtAaZz\d.,\s-]*$/);
    }
  });
});

describe('noms et chemins d’icônes', () => {
  it.each([
    ['calendrier', true],
    ['mode-sombre', true],
    ['Calendrier', false],
    ['calendrier.svg', false],
    ['../favicon', false],
    ['', false],
    ['constructor', false],
  ])('estNomIcone(%j) vaut %s', (texte, attendu) => {
    expect(est_nom_icone(texte)).toBe(attendu);
  });

  it('couvre l’icône de chaque module du catalogue', () => {
    const manquantes = CATALOGUE.map((m) => m.icone).filter((nom) => !est_nom_icone(nom));
    expect(manquantes).toEqual([]);
  });

  it('donne un chemin relatif à la page', () => {
    expect(chemin_icone('chevron-gauche')).toBe('icones/chevron-gauche.svg');
  });
});

describe('marque et logos', () => {
  it.each([
    ['favicon.svg', join(PUBLIC, 'favicon.svg')],
    ['logo.svg', join(PUBLIC, 'medias/logos/logo.svg')],
    ['wordmark.svg', join(PUBLIC, 'medias/logos/wordmark.svg')],
  ])('%s se lit comme un SVG aux couleurs de la marque', (_nom, chemin) => {
    lireSvg(chemin);
    const texte = readFileSync(chemin, 'utf8').toUpperCase();
    expect(texte).toContain('#1D3F91');
    expect(texte).toContain('#E8A808');
    expect(texte).not.toMatch(/<SCRIPT|HREF="HTTP|<IMAGE/);
  });

  it.each([
    ['web/public/medias/logos/logo-256.png', 256],
    ['web/public/medias/logos/logo-512.png', 512],
    ['web/public/medias/logos/logo-1024.png', 1024],
    ['icons/32x32.png', 32],
    ['icons/128x128.png', 128],
    ['icons/128x128@2x.png', 256],
  ])('%s est un PNG carré de %i px', (chemin, cote) => {
    expect(taillePng(join(RACINE, chemin))).toEqual([cote, cote]);
  });

  it.each([
    ['logo-editeur.png', 292, 147],
    ['signature.png', 460, 356],
    ['cachet.png', 440, 442],
  ])('medias/editeur/%s mesure %i × %i px', (nom, largeur, hauteur) => {
    expect(taillePng(join(PUBLIC, 'medias/editeur', nom))).toEqual([largeur, hauteur]);
  });

  it('icon.ico contient les tailles de fenêtre et de barre des tâches', () => {
    const octets = readFileSync(join(RACINE, 'icons/icon.ico'));
    expect(octets.readUInt16LE(0)).toBe(0);
    expect(octets.readUInt16LE(2)).toBe(1);
    const nombre = octets.readUInt16LE(4);
    const tailles: number[] = [];
    for (let k = 0; k < nombre; k++) {
      const entree = 6 + 16 * k;
      const taille = octets[entree] || 256; // 0 signifie 256 px
      const longueur = octets.readUInt32LE(entree + 8);
      const debut = octets.readUInt32LE(entree + 12);
      expect(debut + longueur).toBeLessThanOrEqual(octets.length);
      tailles.push(taille);
    }
    expect(tailles).toEqual(expect.arrayContaining([16, 32, 48, 256]));
  });
});

// Cellules longues et mots trop larges : rendus par le vrai moteur, relus par pdftotext (texte
// et positions des mots), pour que rien ne manque ni ne sorte de la page.
import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { module_par_id } from '../../src/donnees/catalogue';
import type { Fiche } from '../../src/donnees/types-catalogue';
import { debuts_de_lignes, largeur_texte, morceaux_de_lignes, texte_cellule } from '../../src/documents/coupure';
import { construire_definition } from '../../src/documents/definition';
import { rendre_pdf } from '../../src/documents/moteur';
import { alignement_par_defaut } from '../../src/documents/preferences';
import { requete_depuis_fiches, type IdentiteDocument } from '../../src/documents/requetes';
import { decrireAvecOutils } from '../outils-externes';

const dossier = mkdtempSync(join(tmpdir(), 'pdf-coupure-'));
const salon: IdentiteDocument = { nomOrganisme: 'Salon Éclat', devise: 'FCFA', mentionsDroite: 'République du Congo', villeSignature: 'Brazzaville' };

interface Mot {
  page: number;
  xMax: number;
  texte: string;
}

/** Texte relu, nombre de pages, largeur de page et mots placés (pdftotext -bbox). */
async function relire(nom: string, b64: string): Promise<{ texte: string; pages: number; largeur: number; mots: Mot[] }> {
  const f = join(dossier, nom);
  writeFileSync(f, Buffer.from(b64, 'base64'));
  const texte = execFileSync('pdftotext', [f, '-'], { encoding: 'utf8' });
  const info = execFileSync('pdfinfo', [f], { encoding: 'utf8' });
  const boites = execFileSync('pdftotext', ['-bbox', f, '-'], { encoding: 'utf8' });
  const mots: Mot[] = [];
  let page = 0;
  for (const ligne of boites.split('\n')) {
    if (ligne.includes('<page ')) page += 1;
    const m = /<word xMin="[\d.]+" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">(.*)<\/word>/.exec(ligne);
    if (m) mots.push({ page, xMax: Number(m[1]), texte: m[2] });
  }
  return {
    texte,
    pages: Number(/Pages:\s+(\d+)/.exec(info)![1]),
    largeur: Number(/Page size:\s+([\d.]+)/.exec(info)![1]),
    mots,
  };
}

/** Notes d'environ 7 700 caractères de phrases ordinaires, numérotées pour vérifier qu'aucune ne manque. */
const NOTES = Array.from({ length: 110 }, (_, i) => `Phrase ${i + 1} : cheveux crépus, soin hydratant avant tresses, éviter les produits parfumés.`).join(' ');

const rdv: Fiche = {
  id: 'rdv-long',
  numero_rdv: 'RDV-2026-0042',
  client_nom: 'Awa Mbemba',
  telephone_client: '+242 06 000 00 00',
  date_rdv: '14/12/2026',
  categorie_prestation: 'Tresses, Nattes & Locks',
  designation: 'Tresses',
  coiffeuse_assignee: 'Grâce',
  montant_attendu: 15000,
  montant_verse: 5000,
  statut: 'Confirmé',
  observations: NOTES,
};

describe('prévision des lignes', () => {
  it('les débuts de lignes découpent le texte sans rien perdre, et un mot trop large se coupe', () => {
    const cas = [
      { texte: 'un deux trois quatre cinq six sept huit neuf dix', largeur: 40 },
      { texte: 'ligne un\nligne deux\n\nligne quatre', largeur: 500 },
      { texte: 'x'.repeat(100), largeur: 60 },
    ];
    for (const c of cas) {
      const debuts = debuts_de_lignes(c.texte, c.largeur, 9);
      expect(debuts[0]).toBe(0);
      // chaque ligne prévue tient dans la largeur
      for (let k = 0; k < debuts.length; k++) {
        const ligne = c.texte.slice(debuts[k], debuts[k + 1] ?? c.texte.length).replace(/\s+$/, '');
        expect(largeur_texte(ligne, 9)).toBeLessThanOrEqual(c.largeur + 0.001);
      }
    }
    expect(debuts_de_lignes('ligne un\nligne deux\n\nligne quatre', 500, 9)).toHaveLength(4);
    // Morceaux de 2 lignes : recollés, ils redonnent tous les mots dans l'ordre.
    const texte = cas[0].texte;
    const morceaux = morceaux_de_lignes(texte, 40, 9, 2);
    expect(morceaux.length).toBeGreaterThan(1);
    expect(morceaux.join(' ').split(/\s+/)).toEqual(texte.split(' '));
  });

  it('un montant géant libère ses espaces insécables ; un mot qui tient reste tel quel', () => {
    expect(texte_cellule('15\u00A0000 FCFA', 80, 8)).toBe('15\u00A0000 FCFA');
    const coupe = texte_cellule('100\u00A0000\u00A0000\u00A0000\u00A0000\u00A0016 FCFA', 60, 8);
    expect(Array.isArray(coupe)).toBe(true);
    const morceaux = coupe as { text: string; wordBreak?: string }[];
    expect(morceaux.map((m) => m.text).join('')).toBe('100 000 000 000 000 016 FCFA');
    expect(morceaux.some((m) => m.wordBreak)).toBe(false);
    // Sans espace du tout, le mot se coupe à n'importe quel caractère.
    const url = texte_cellule('https://exemple.cg/' + 'a'.repeat(80), 60, 8) as { text: string; wordBreak?: string }[];
    expect(url.some((m) => m.wordBreak === 'break-all')).toBe(true);
  });
});

decrireAvecOutils(['pdftotext', 'pdfinfo'], 'rendu relu par pdftotext', { timeout: 120_000 }, () => {
  for (const orientation of ['portrait', 'landscape'] as const) {
    it(`fiche ${orientation} : des notes de 7 700 caractères passent sur la page suivante, en entier`, async () => {
      const r = requete_depuis_fiches({
        module: module_par_id('module1')!, fiches: [rdv], titre: 'Cliente / Rendez-vous', orientation, type: 'fiche',
        structure: salon, alignement: alignement_par_defaut(), dateDocument: '14/12/2026',
      });
      const { texte, pages } = await relire(`notes-${orientation}.pdf`, await rendre_pdf(construire_definition(r)));
      expect(pages).toBeGreaterThan(1);
      const plat = texte.replace(/\s+/g, ' ');
      for (const n of [1, 55, 110]) expect(plat).toContain(`Phrase ${n} : cheveux crépus`);
      expect(plat.match(/Phrase \d+ :/g)).toHaveLength(110);
      expect(plat).toContain('Fait à Brazzaville, le 14/12/2026');
    });
  }

  it('état paysage avec un montant géant : toutes les colonnes restent dans la page', async () => {
    const module = module_par_id('module1')!;
    const fiches: Fiche[] = [
      { ...rdv, id: 'a', observations: '', montant_attendu: 99999999999999999 },
      { ...rdv, id: 'b', observations: '', numero_rdv: 'RDV-2026-0043', montant_attendu: 2500 },
    ];
    const r = requete_depuis_fiches({
      module, fiches, titre: 'État', orientation: 'landscape', type: 'liste', structure: salon, alignement: alignement_par_defaut(), dateDocument: '14/12/2026',
    });
    expect(r.entetes.length).toBe(9);
    const { texte, largeur, mots } = await relire('etat-geant.pdf', await rendre_pdf(construire_definition(r)));
    for (const entete of ['Téléphone', 'Heure', 'Prestation', 'Statut']) expect(texte).toContain(entete);
    // Aucun mot ne dépasse la marge droite (28 pt).
    const plusADroite = Math.max(...mots.map((m) => m.xMax));
    expect(plusADroite).toBeLessThanOrEqual(largeur - 28 + 0.5);
    expect(texte).toContain('TOTAL (2)');
  });
});

// Arabe, emoji et accents dans les PDF : ordre visuel et repli de police avant le moteur, puis
// reçu, fiche, état et certificat rendus par le vrai moteur et relus par poppler (pdftotext, pdffonts).
import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { module_par_id } from '../../src/donnees/catalogue';
import type { Fiche } from '../../src/donnees/types-catalogue';
import { construire_definition } from '../../src/documents/definition';
import { FAMILLE_ARABE, FAMILLE_SYMBOLES, preparer_ecritures, preparer_texte } from '../../src/documents/ecritures';
import { besoin_ecritures, rendre_pdf } from '../../src/documents/moteur';
import { alignement_par_defaut } from '../../src/documents/preferences';
import { requete_depuis_fiches, type IdentiteDocument } from '../../src/documents/requetes';
import { IMAGES_EMETTEUR, emetteur_kaldra, type ImagesEmetteur } from '../../src/formation/emetteur';
import { definition_titre, titre_certificat } from '../../src/formation/titre';

type Morceau = { text: string; font?: string; bold?: boolean };
const textes = (r: unknown) => (r as Morceau[]).map((m) => m.text);
const polices = (r: unknown) => (r as Morceau[]).map((m) => m.font ?? 'Roboto');

describe('textes mis en ordre visuel avant le moteur', () => {
  it('un texte latin (accents, montants, tirets) reste tel quel, sans rien charger', () => {
    const t = 'Aïcha Mbemba — Reçu n° 12 · 25\u202F000 FCFA « payé » €';
    expect(preparer_texte(t)).toBe(t);
    const d = construire_definition(
      requete_depuis_fiches({ module: module_par_id('module2')!, fiches: [recu('Élodie Ngoma', 'RAS', 'Tresses', 'Grâce')], titre: 'Reçu', orientation: 'portrait', type: 'fiche', structure: salonLatin, alignement: alignement_par_defaut(), dateDocument: '14/12/2026' }),
    );
    expect(besoin_ecritures(d)).toBe(false);
  });

  it.each<[string, string, string[], string[]]>([
    // Le nombre qui suit un mot arabe se joint à la suite de droite à gauche (algorithme bidirectionnel) ;
    // chaque mot arabe reste dans l'ordre logique : le moteur le forme et le retourne.
    ['phrase mêlée', 'Cliente : عائشة — 25\u202F000 FCFA', ['Cliente', ' ', ':', ' ', '25\u202F000', ' ', '—', ' ', 'عائشة', ' ', 'FCFA'], ['Roboto', 'Roboto', 'Roboto', 'Roboto', 'Roboto', 'Roboto', 'Roboto', 'Roboto', FAMILLE_ARABE, 'Roboto', 'Roboto']],
    // Les mots arabes voisins restent d'un bloc (espace insécable), dans l'ordre logique.
    ['nom composé', 'فاطمة الزهراء', ['فاطمة\u00A0الزهراء'], [FAMILLE_ARABE]],
    ['emoji après un nom latin', 'Aïcha 🌸', ['Aïcha', ' ', '🌸'], ['Roboto', 'Roboto', FAMILLE_SYMBOLES]],
    // Deux emoji entre deux mots arabes : de droite à gauche, retournés ici (le moteur ne le ferait pas).
    ['emoji dans une suite de droite à gauche', 'عائشة 🌸💅 سلامة', ['سلامة', ' ', '💅🌸', ' ', 'عائشة'], [FAMILLE_ARABE, 'Roboto', FAMILLE_SYMBOLES, 'Roboto', FAMILLE_ARABE]],
    // Parenthèses en miroir, séquence d'emoji (liant, sélecteur) gardée d'un tenant.
    ['parenthèses et séquence', 'عائشة (💇‍♀️)', ['(', '💇‍♀️', ')', ' ', 'عائشة'], ['Roboto', FAMILLE_SYMBOLES, 'Roboto', 'Roboto', FAMILLE_ARABE]],
  ])('%s', (_nom, entree, attendus, familles) => {
    const r = preparer_texte(entree);
    expect(textes(r)).toEqual(attendus);
    expect(polices(r)).toEqual(familles);
  });

  it('les réglages des morceaux (gras) et des sauts de ligne sont gardés, pied de page compris', () => {
    const r = preparer_texte(['Nom : ', { text: 'عائشة 🌸', bold: true }, '\nligne 2']);
    expect(r).toEqual([
      { text: 'Nom' }, { text: ' ' }, { text: ':' }, { text: ' ' },
      { text: 'عائشة', bold: true, font: FAMILLE_ARABE }, { text: ' ', bold: true }, { text: '🌸', bold: true, font: FAMILLE_SYMBOLES },
      { text: '\n' }, { text: 'ligne' }, { text: ' ' }, { text: '2' },
    ]);
    const { definition, familles } = preparer_ecritures({ content: [{ stack: ['ok'] }], footer: () => ({ text: 'Salon نور' }) });
    expect([...familles]).toEqual([FAMILLE_ARABE]);
    expect(textes((definition.footer() as { text: unknown }).text)).toEqual(['Salon', ' ', 'نور']);
  });
});

// --- Rendu réel ---------------------------------------------------------------------------------

const outils = ['pdftotext', 'pdfinfo', 'pdffonts'].every((o) => existsSync(`/usr/bin/${o}`));
const dossier = mkdtempSync(join(tmpdir(), 'ecritures-'));
const salon: IdentiteDocument = { nomOrganisme: 'Salon Éclat نور', devise: 'FCFA', villeSignature: 'Brazzaville' };
const salonLatin: IdentiteDocument = { ...salon, nomOrganisme: 'Salon Éclat' };

// Fiche d'essai : arabe (lam-alif compris : « سلامة », « عبد الله »), emoji, accents et une longue ligne mêlée.
const NOM = 'عائشة سلامة 🌸';
const LONGUE =
  'Aïcha 🌸 préfère les tresses ; sa sœur فاطمة الزهراء 💇 vient le samedi avec Élodie — acompte versé, ' +
  'rappeler عبد الله ✨ pour la coloration et noter les allergies éventuelles avant la séance';
function recu(client: string, observations: string, designation = 'Tresses 💇 et soin', coiffeuse = 'Grâce ✂️'): Fiche {
  return {
    id: 'r1', numero_recu: 'REC-0042', date_prestation: '14/12/2026', client_nom: client, categorie_service: 'Coiffure',
    designation, coiffeuse_nom: coiffeuse, quantite: 1, prix_unitaire: 25000, montant_total: 25000,
    montant_verse: 25000, reste_a_payer: 0, mode_reglement: 'Espèces', statut: 'Payée', observations,
  };
}

/** Texte relu : blancs resserrés ; marques de sens de poppler, espaces insécables et liants retirés. */
function relire(nom: string, b64: string): { texte: string; pages: number; polices: string } {
  const f = join(dossier, nom);
  writeFileSync(f, Buffer.from(b64, 'base64'));
  const brut = execFileSync('pdftotext', [f, '-'], { encoding: 'utf8' });
  const texte = brut.replace(/[\u202A-\u202E\u200D]/g, '').replace(/[\s\u00A0]+/g, ' ');
  const info = execFileSync('pdfinfo', [f], { encoding: 'utf8' });
  return { texte, pages: Number(/Pages:\s+(\d+)/.exec(info)![1]), polices: execFileSync('pdffonts', [f], { encoding: 'utf8' }) };
}
const sansLiant = (s: string) => s.replace(/\u200D/g, '');

/**
 * Vérifie qu'un texte saisi se relit dans l'ordre logique : chaque suite de mots arabes (telle que
 * saisie), chaque emoji et chaque passage latin entre eux s'y trouvent, et les suites arabes et les
 * passages latins dans l'ordre de la saisie. (Le lecteur range un emoji voisin d'un mot arabe de
 * son côté à lui : leur place relative n'est pas vérifiée.)
 */
function relitDansLOrdre(texte: string, saisi: string, contexte: string): void {
  const morceaux = sansLiant(saisi)
    .split(/([\u0600-\u06FF]+(?:\s+[\u0600-\u06FF]+)*|\p{Extended_Pictographic}\uFE0F?)/u)
    .map((m) => m.trim())
    .filter((m) => m !== '');
  let depuis = 0;
  for (const m of morceaux) {
    expect(texte, `${contexte} : « ${m} »`).toContain(m);
    if (/\p{Extended_Pictographic}/u.test(m)) continue;
    const ou = texte.indexOf(m, depuis);
    expect(ou, `${contexte} : « ${m} » après le morceau précédent`).toBeGreaterThanOrEqual(0);
    depuis = ou + m.length;
  }
}

describe.skipIf(!outils)('arabe et emoji imprimés comme saisis', { timeout: 120_000 }, () => {
  const doc = (type: 'fiche' | 'liste', module: string, fiches: Fiche[], titre: string, structure = salon) =>
    construire_definition(requete_depuis_fiches({ module: module_par_id(module)!, fiches, titre, orientation: type === 'fiche' ? 'portrait' : 'landscape', type, structure, alignement: alignement_par_defaut(), dateDocument: '14/12/2026' }));

  it('reçu, fiche cliente et état : noms arabes, emoji, accents et la longue ligne dans l’ordre logique', async () => {
    const fiche1: Fiche = { id: 'c1', numero_rdv: 'RDV-0007', client_nom: NOM, telephone_client: '06 123 45 67', date_rdv: '14/12/2026', heure_rdv: '10h', designation: 'Tresses 💇', coiffeuse_assignee: 'Élodie 🌟', montant_attendu: 25000, montant_verse: 5000, reste_a_payer: 20000, statut: 'Confirmé', observations: LONGUE };
    const cas: [string, ReturnType<typeof doc>, string[]][] = [
      ['recu.pdf', doc('fiche', 'module2', [recu(NOM, LONGUE)], 'Reçu de prestation'), [NOM, 'Grâce ✂️', 'Tresses 💇 et soin', sansLiant(LONGUE)]],
      ['fiche.pdf', doc('fiche', 'module1', [fiche1], 'Fiche cliente'), [NOM, 'Élodie 🌟', sansLiant(LONGUE)]],
      ['etat.pdf', doc('liste', 'module2', [recu(NOM, 'ok'), recu('فاطمة الزهراء', 'RAS', 'Tresses', 'Aïcha 🌸'), recu('Élodie Ngoma', 'RAS')], 'État des reçus'), [NOM, 'فاطمة الزهراء', 'Élodie Ngoma', 'Aïcha 🌸']],
    ];
    for (const [nom, definition, attendus] of cas) {
      const { texte, polices } = relire(nom, await rendre_pdf(definition));
      for (const a of attendus) relitDansLOrdre(texte, a, nom);
      expect(texte, nom).toContain('Salon Éclat نور');
      expect(polices, nom).toContain('NotoSansArabic');
      expect(polices, nom).toContain('Symbola');
    }
  });

  it('certificat de formation au nom arabe', async () => {
    const PUBLIC = fileURLToPath(new URL('../../public/', import.meta.url));
    const images: ImagesEmetteur = Object.fromEntries(
      Object.entries(IMAGES_EMETTEUR).map(([cle, chemin]) => [cle, 'data:image/png;base64,' + readFileSync(join(PUBLIC, chemin)).toString('base64')]),
    );
    const t = titre_certificat(
      { id: `${NOM}::module2`, apprenant_id: NOM, module_id: 'module2', etat: 'reussi', note: 16, date_reussite: '02/03/2026', date_delivrance: '02/03/2026', reference: 'CERT-LMS-MODULE2-4821' },
      'Prestations, reçus et ventes beauté',
    );
    const { texte, pages, polices } = relire('certificat.pdf', await rendre_pdf(definition_titre(t, emetteur_kaldra({ numeroSupport: '242060000000', nomSignataire: 'Nom Signataire' }), images, { nom: 'KALDRA Lumessa Pro', version: '1.0.1' })));
    expect(pages).toBe(1);
    relitDansLOrdre(texte, `Décerné à ${NOM}`, 'certificat');
    relitDansLOrdre(texte, `KALDRA certifie que ${NOM} a réussi avec succès le module « Prestations, reçus et ventes beauté »`, 'certificat');
    expect(polices).toMatch(/NotoSansArabic-Bold/);
  });

  it('un document latin ne charge ni n’embarque d’autre police que Roboto', async () => {
    const { texte, polices } = relire('latin.pdf', await rendre_pdf(doc('fiche', 'module2', [recu('Élodie Ngoma', 'Aïcha préfère les tresses', 'Tresses', 'Grâce')], 'Reçu', salonLatin)));
    expect(texte).toContain('Élodie Ngoma');
    expect(polices).not.toMatch(/NotoSansArabic|Symbola/);
  });
});

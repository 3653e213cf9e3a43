// Titres de formation rendus par le vrai moteur PDF, relus par pdftotext (poppler).
import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { rendre_pdf } from '../../src/documents/moteur';
import { IMAGES_EMETTEUR, emetteur_kaldra, numero_affiche, type ImagesEmetteur } from '../../src/formation/emetteur';
import type { ProgressionModule } from '../../src/formation/evaluation';
import { definition_titre, nom_fichier_titre, titre_certificat, titre_diplome } from '../../src/formation/titre';
import { decrireAvecOutils } from '../outils-externes';

const dossier = mkdtempSync(join(tmpdir(), 'titre-'));
const PUBLIC = fileURLToPath(new URL('../../public/', import.meta.url));
const app = { nom: 'KALDRA Lumessa Pro', version: '1.0.1' };
const emetteur = emetteur_kaldra({ numeroSupport: '242060000000', nomSignataire: 'Nom Signataire' });

const images: ImagesEmetteur = Object.fromEntries(
  Object.entries(IMAGES_EMETTEUR).map(([cle, chemin]) => [cle, 'data:image/png;base64,' + readFileSync(join(PUBLIC, chemin)).toString('base64')]),
);

async function lire(nom: string, b64: string): Promise<{ texte: string; pages: number }> {
  const f = join(dossier, nom);
  writeFileSync(f, Buffer.from(b64, 'base64'));
  const texte = execFileSync('pdftotext', [f, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
  const info = execFileSync('pdfinfo', [f], { encoding: 'utf8' });
  return { texte, pages: Number(/Pages:\s+(\d+)/.exec(info)![1]) };
}

const reussite: ProgressionModule = {
  id: 'Awa Mbemba::module2',
  apprenant_id: 'Awa Mbemba',
  module_id: 'module2',
  etat: 'reussi',
  note: 16,
  date_reussite: '02/03/2026',
  date_delivrance: '02/03/2026',
  reference: 'CERT-LMS-MODULE2-4821',
};

describe('numéro d\'assistance affiché', () => {
  it.each([
    ['242060000000', '+242 06 000 00 00'],
    ['+33 6 12 34 56 78', '+33612345678'],
    ['', ''],
  ])('%s → %s', (brut, affiche) => expect(numero_affiche(brut)).toBe(affiche));
});

decrireAvecOutils(['pdftotext', 'pdfinfo'], 'titres PDF relus par pdftotext', { timeout: 60_000 }, () => {
  it('certificat : une page, apprenante, note, dates, référence, émetteur et pied de page', async () => {
    const t = titre_certificat(reussite, 'Prestations, reçus et ventes beauté');
    expect(nom_fichier_titre(t)).toBe('Certificat-KALDRA-CERT-LMS-MODULE2-4821.pdf');
    const { texte, pages } = await lire('certificat.pdf', await rendre_pdf(definition_titre(t, emetteur, images, app)));
    expect(pages).toBe(1);
    for (const attendu of [
      'CERTIFICAT OFFICIEL DE RÉUSSITE DE MODULE',
      'Décerné à Awa Mbemba',
      'KALDRA certifie que Awa Mbemba a réussi avec succès le module « Prestations, reçus et ventes beauté » de la formation officielle',
      'avec la note vérifiée de 16/20 (seuil requis : 14/20).',
      'Module validé',
      'Prestations, reçus et ventes beauté — Note 16/20',
      '02/03/2026 / 02/03/2026',
      'Réf. : CERT-LMS-MODULE2-4821',
      'WhatsApp officiel : +242 06 000 00 00',
      'Fait à Brazzaville, le 02/03/2026',
      'POUR KALDRA',
      emetteur.titreSignataire,
      emetteur.nomSignataire,
      `KALDRA — ${emetteur.slogan} · +242 06 000 00 00`,
      'Réf. CERT-LMS-MODULE2-4821 · Page 1 / 1',
    ])
      expect(texte).toContain(attendu);
  });

  it('configuration par défaut : fonction neutre, ni personne inventée, ni numéro ni adresse fictifs', async () => {
    const defaut = emetteur_kaldra();
    expect([defaut.nomSignataire, defaut.numeroSupport, defaut.portail]).toEqual(['', '', '']);
    const t = titre_certificat(reussite, 'Prestations, reçus et ventes beauté');
    const { texte } = await lire('certificat-defaut.pdf', await rendre_pdf(definition_titre(t, defaut, images, app)));
    expect(texte).toContain('POUR KALDRA Le service formation');
    expect(texte).toContain(`KALDRA — ${defaut.slogan} Réf.`);
    for (const absent of ['WhatsApp officiel', 'Mabiala-Ngoma', 'example', '+242 06 000']) expect(texte).not.toContain(absent);
    const { lignes_apropos, ligne_assistance } = await import('../../src/formation/aide');
    expect(lignes_apropos('1.0.1', defaut)).toEqual([['Version publique :', '1.0.1']]);
    expect(ligne_assistance(defaut)).toBe('Guide pas-à-pas disponible sans Internet');
  });

  it('diplôme : date du jour, référence neuve, parcours complet, une page même sans images', async () => {
    const t = titre_diplome('Grâce Okemba', new Date(Date.UTC(2026, 11, 14, 10, 0, 0) + 1234));
    expect(t.reference).toBe('DIPL-LMS-1234');
    expect(nom_fichier_titre(t)).toBe('Diplome-KALDRA-DIPL-LMS-1234.pdf');
    for (const [nom, imgs] of [['diplome.pdf', images], ['diplome-sans-images.pdf', {}]] as const) {
      const { texte, pages } = await lire(nom, await rendre_pdf(definition_titre(t, emetteur, imgs, app)));
      expect(pages).toBe(1);
      for (const attendu of [
        'DIPLÔME OFFICIEL KALDRA DE FIN DE FORMATION',
        "KALDRA certifie que Grâce Okemba a complété et réussi avec succès l'ensemble des 5 modules",
        "l'application métier KALDRA Lumessa Pro (v1.0.1).",
        'Parcours validé Intégralité des 5 modules métier',
        '14/12/2026 / 14/12/2026',
        'Réf. DIPL-LMS-1234 · Page 1 / 1',
      ])
        expect(texte).toContain(attendu);
    }
  });
});

// Une image facultative illisible (logo, signature, cachet) ne bloque plus le PDF : il est produit
// sans elle, et le message le dit. Vrai moteur, relu par pdftotext et pdfimages.
import { expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { module_par_id } from '../../src/donnees/catalogue';
import { rendre_requete } from '../../src/documents/operations';
import { alignement_par_defaut } from '../../src/documents/preferences';
import { requete_depuis_fiches, type IdentiteDocument } from '../../src/documents/requetes';
import { decrireAvecOutils } from '../outils-externes';

const dossier = mkdtempSync(join(tmpdir(), 'pdf-images-'));
// PNG 1 × 1 valide, et des octets quelconques présentés comme un PNG.
const PNG_VALIDE = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
const PNG_ABIME = 'data:image/png;base64,' + Buffer.from('ceci n’est pas une image, juste des octets').toString('base64');

function requete(structure: IdentiteDocument) {
  return requete_depuis_fiches({
    module: module_par_id('module1')!, fiches: [{ id: 'r1', numero_rdv: 'RDV-1', client_nom: 'Awa' }], titre: 'Cliente / Rendez-vous',
    orientation: 'portrait', type: 'fiche', structure: { nomOrganisme: 'Salon Éclat', ...structure }, alignement: alignement_par_defaut(), dateDocument: '14/12/2026',
  });
}

decrireAvecOutils(['pdftotext', 'pdfimages'], 'images facultatives illisibles', { timeout: 60_000 }, () => {
  const cas = [
    { nom: 'logo abîmé seul', s: { afficherLogo: true, logoDataUrl: PNG_ABIME }, avertissement: 'PDF produit sans le logo : image illisible, à réimporter dans les Paramètres.', images: 0 },
    {
      nom: 'signature et cachet abîmés, logo bon',
      s: { afficherLogo: true, logoDataUrl: PNG_VALIDE, apposerSignature: true, signatureDataUrl: PNG_ABIME, apposerCachet: true, cachetDataUrl: PNG_ABIME },
      avertissement: 'PDF produit sans la signature et le cachet : image illisible, à réimporter dans les Paramètres.',
      images: 1,
    },
    { nom: 'images lisibles', s: { afficherLogo: true, logoDataUrl: PNG_VALIDE, apposerCachet: true, cachetDataUrl: PNG_VALIDE }, avertissement: undefined, images: 2 },
  ];
  for (const c of cas) {
    it(c.nom, async () => {
      const r = await rendre_requete(requete(c.s));
      expect(r.succes).toBe(true);
      expect(r.avertissement).toBe(c.avertissement);
      const f = join(dossier, c.nom.replace(/\W+/g, '-') + '.pdf');
      writeFileSync(f, Buffer.from(r.base64, 'base64'));
      expect(execFileSync('pdftotext', [f, '-'], { encoding: 'utf8' })).toContain('CLIENTE / RENDEZ-VOUS');
      const lignes = execFileSync('pdfimages', ['-list', f], { encoding: 'utf8' }).trim().split('\n').slice(2);
      expect(lignes.filter((l) => l.trim().split(/\s+/)[2] === 'image')).toHaveLength(c.images);
    });
  }
});

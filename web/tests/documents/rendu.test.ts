// Rendu réel par le moteur PDF, relu par pdftotext (poppler).
import { expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { module_par_id } from '../../src/donnees/catalogue';
import type { Fiche } from '../../src/donnees/types-catalogue';
import { construire_definition } from '../../src/documents/definition';
import { rendre_pdf } from '../../src/documents/moteur';
import { alignement_par_defaut } from '../../src/documents/preferences';
import { requete_depuis_fiches, requete_fiche_vierge, type IdentiteDocument } from '../../src/documents/requetes';
import { decrireAvecOutils } from '../outils-externes';

const dossier = mkdtempSync(join(tmpdir(), 'pdf-'));
const salon: IdentiteDocument = { nomOrganisme: 'Salon Éclat', devise: 'FCFA', mentionsDroite: 'République du Congo\nDevise : FCFA (XAF)', villeSignature: 'Brazzaville' };

async function texteDe(nom: string, b64: string): Promise<{ texte: string; pages: number }> {
  const f = join(dossier, nom);
  writeFileSync(f, Buffer.from(b64, 'base64'));
  const texte = execFileSync('pdftotext', ['-layout', f, '-'], { encoding: 'utf8' });
  const info = execFileSync('pdfinfo', [f], { encoding: 'utf8' });
  return { texte, pages: Number(/Pages:\s+(\d+)/.exec(info)![1]) };
}

const recu = (i: number, montant: number): Fiche => ({
  id: `id-${i}`,
  numero_recu: `REC-${String(i).padStart(4, '0')}`,
  date_prestation: '14/12/2026',
  client_nom: i === 1 ? 'Awa <b>Mbemba</b> & Cie' : `Cliente ${i}`,
  coiffeuse_nom: 'Grâce',
  montant_total: montant,
  statut: 'Payée',
});

decrireAvecOutils(['pdftotext', 'pdfinfo'], 'rendu PDF relu par pdftotext', { timeout: 60_000 }, () => {
  it('état de module2 : titre, en-têtes, montants, totaux et pied de page', async () => {
    const r = requete_depuis_fiches({
      module: module_par_id('module2')!, fiches: [recu(1, 15000), recu(2, 1250000)], titre: 'État — Prestations, reçus et ventes beauté',
      orientation: 'portrait', type: 'liste', structure: salon, alignement: alignement_par_defaut(), dateDocument: '14/12/2026',
    });
    const { texte, pages } = await texteDe('etat.pdf', await rendre_pdf(construire_definition(r)));
    expect(pages).toBe(1);
    expect(texte).toContain('ÉTAT — PRESTATIONS, REÇUS ET VENTES BEAUTÉ');
    for (const t of ['N° reçu salon', 'Cliente', 'Montant total (FCFA)', 'Awa <b>Mbemba</b>', '& Cie', 'TOTAL (2)', 'Fait à Brazzaville, le 14/12/2026', 'Signature et cachet'])
      expect(texte).toContain(t);
    // Espaces insécables des montants : pdftotext les rend en espace insécable ou normale.
    expect(texte).toMatch(/1[\u00A0 ]265[\u00A0 ]000 FCFA/);
    expect(texte).toMatch(/15[\u00A0 ]000 FCFA/);
    expect(texte).toContain('A4 Portrait · Page 1 sur 1');
  });

  it('salon en RDC : montants, totaux et mentions en CDF, jamais en FCFA', async () => {
    const kinshasa: IdentiteDocument = { nomOrganisme: 'Salon Kin', devise: 'CDF', mentionsDroite: 'République démocratique du Congo\nDevise : CDF (CDF)', villeSignature: 'Kinshasa' };
    const r = requete_depuis_fiches({
      module: module_par_id('module2')!, fiches: [recu(1, 15000), recu(2, 1250000)], titre: 'État', orientation: 'portrait', type: 'liste',
      structure: kinshasa, alignement: alignement_par_defaut(), dateDocument: '14/12/2026',
    });
    const { texte } = await texteDe('etat-cdf.pdf', await rendre_pdf(construire_definition(r)));
    expect(texte).toMatch(/15[\u00A0 ]000 CDF/);
    expect(texte).toMatch(/1[\u00A0 ]250[\u00A0 ]000 CDF/);
    expect(texte).toMatch(/1[\u00A0 ]265[\u00A0 ]000 CDF/);
    expect(texte).toContain('Devise : CDF (CDF)');
    expect(texte).toContain('Fait à Kinshasa, le 14/12/2026');
    // « FCFA » ne reste que dans le libellé rangé de la colonne, jamais après un montant.
    expect(texte).not.toMatch(/\d[\u00A0 ]?FCFA/);
  });

  it('une longue liste passe sur plusieurs pages numérotées', async () => {
    const fiches = Array.from({ length: 120 }, (_, i) => recu(i + 2, 1000 * i));
    const r = requete_depuis_fiches({
      module: module_par_id('module2')!, fiches, titre: 'État', orientation: 'landscape', type: 'liste', structure: salon, alignement: alignement_par_defaut(), dateDocument: '14/12/2026',
    });
    const { texte, pages } = await texteDe('long.pdf', await rendre_pdf(construire_definition(r)));
    expect(pages).toBeGreaterThan(2);
    expect(texte).toContain(`A4 Paysage · Page 1 sur ${pages}`);
    expect(texte).toContain(`A4 Paysage · Page ${pages} sur ${pages}`);
    // en-tête répété sur chaque page
    expect(texte.split('N° reçu salon').length - 1).toBe(pages);
    expect(texte).toContain('TOTAL (120)');
  });

  it('fiche vierge paysage de module1', async () => {
    const r = requete_fiche_vierge(module_par_id('module1')!, salon, 'landscape', '14/12/2026');
    const { texte, pages } = await texteDe('vierge.pdf', await rendre_pdf(construire_definition(r)));
    expect(pages).toBe(1);
    expect(texte).toContain('FICHE DE SAISIE VIERGE — CLIENTES ET RENDEZ-VOUS SALON');
    for (const t of ['Repère', 'Reporté', 'Réf. app', 'A4 Paysage · Page 1 sur 1']) expect(texte).toContain(t);
    // « [ ] » : pdftotext resserre l'espace entre les crochets
    expect(texte.match(/\[ ?\]/g)).toHaveLength(10);
    expect(texte).not.toContain('Fait à');
  });

  it('une erreur du moteur rejette le rendu', async () => {
    const d = construire_definition(requete_fiche_vierge(module_par_id('module1')!, salon, 'portrait'));
    d.content.push({ image: 'data:image/png;base64,AAAA' });
    await expect(rendre_pdf(d)).rejects.toBeInstanceOf(Error);
  });
});

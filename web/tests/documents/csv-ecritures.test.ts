// Export CSV de noms en écriture arabe et d'emoji, ouvert par LibreOffice Calc sans interface :
// le BOM fait lire l'UTF-8, chaque cellule revient telle que saisie (réécrite en CSV UTF-8 par Calc).
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { completer_fiche } from '../../src/donnees/fiches';
import { module_par_id } from '../../src/donnees/catalogue';
import type { DefinitionModule } from '../../src/donnees/types-catalogue';
import { csv_decouper_ligne, texte_csv, texte_export_csv } from '../../src/documents/csv';

const M2 = module_par_id('module2') as DefinitionModule;
const calc = existsSync('/usr/bin/soffice');
const dossier = mkdtempSync(join(tmpdir(), 'kaldra-csv-ecritures-'));
afterAll(() => rmSync(dossier, { recursive: true, force: true }));

describe.skipIf(!calc)('CSV en écriture arabe et emoji dans LibreOffice Calc', () => {
  it('noms arabes, emoji, accents et ligne mêlée : mêmes cellules, même ordre de caractères', () => {
    const saisies = [
      ['عائشة سلامة 🌸', 'Tresses 💇‍♀️ et soin'],
      ['Cliente : عائشة — 25 000 FCFA', 'Aïcha ✂️ ; « Élodie »'],
      ['فاطمة الزهراء', 'rappeler عبد الله ✨ pour la coloration'],
    ];
    const fiches = saisies.map(([client_nom, designation], i) =>
      completer_fiche(M2, { numero_recu: `REC-${i}`, date_prestation: '14/12/2026', client_nom, designation, coiffeuse_nom: 'Grâce', quantite: 1, prix_unitaire: 25000, montant_verse: 0 }),
    );
    const source = join(dossier, 'recus.csv');
    writeFileSync(source, texte_export_csv(M2, fiches), 'utf8');
    // Ouverture comme un double-clic : séparateur « ; », guillemets, jeu de caractères détecté (BOM).
    // Réécriture par Calc en CSV UTF-8 (76), « ; », guillemets partout où il faut.
    const sortie = join(dossier, 'calc');
    const r = spawnSync(
      'soffice',
      [`-env:UserInstallation=file://${join(dossier, 'profil')}`, '--headless', '--infilter=CSV:59,34,,1', '--convert-to', 'csv:Text - txt - csv (StarCalc):59,34,76,1', '--outdir', sortie, source],
      { encoding: 'utf8', timeout: 300_000 },
    );
    expect(r.status, r.stderr).toBe(0);
    const relu = readFileSync(join(sortie, 'recus.csv'), 'utf8').replace(/^\uFEFF/, '').split(/\r?\n/).filter((l) => l !== '');
    const cellules = relu.map((l) => csv_decouper_ligne(l, ';'));
    const col = (cle: string) => M2.champs.findIndex((c) => c.cle === cle);
    expect(cellules[0]).toEqual(M2.champs.map((c) => c.libelle));
    expect(cellules.slice(1).map((l) => [l[col('client_nom')], l[col('designation')]])).toEqual(saisies);
    expect(cellules.slice(1).map((l) => l[col('montant_total')])).toEqual(fiches.map((f) => texte_csv(f.montant_total)));
  }, 300_000);
});

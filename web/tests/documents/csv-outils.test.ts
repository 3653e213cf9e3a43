// CSV lus et écrits par d'autres outils : le module csv de Python et LibreOffice Calc sans interface.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { completer_fiche } from '../../src/donnees/fiches';
import { module_par_id } from '../../src/donnees/catalogue';
import type { DefinitionModule, Fiche } from '../../src/donnees/types-catalogue';
import { lire_csv, texte_csv, texte_depuis_octets, texte_export_csv } from '../../src/documents/csv';

const PYTHON = '/usr/bin/python3';
const M1 = module_par_id('module1') as DefinitionModule;
const M2 = module_par_id('module2') as DefinitionModule;
const dossier = mkdtempSync(join(tmpdir(), 'kaldra-csv-'));
afterAll(() => rmSync(dossier, { recursive: true, force: true }));

function lancer(commande: string, args: string[], timeout = 120_000): string {
  const r = spawnSync(commande, args, { encoding: 'utf8', timeout });
  if (r.status !== 0) throw new Error(`${commande} (${r.status}) : ${r.stderr || r.error}`);
  return r.stdout;
}

// Fiches du module 1 : accents, montants, « ; », guillemets et observations sur plusieurs lignes.
const FICHES: Fiche[] = M1.exemples.map((e, i) =>
  completer_fiche(M1, {
    ...e,
    observations: i === 0 ? 'Cuir chevelu sensible\r\nMèches 1B ; réservées' : i === 1 ? 'Dit "très bien"\nà revoir' : e.observations,
  }),
);

function exporter(nom: string): string {
  const chemin = join(dossier, nom);
  writeFileSync(chemin, texte_export_csv(M1, FICHES), 'utf8');
  return chemin;
}

// Un texte qui commence comme une formule (« +242 … ») est écrit derrière une apostrophe.
const cellule = (v: unknown) => (typeof v === 'string' && /^[=+\-@\t\r]/.test(v) ? "'" : '') + texte_csv(v);
const attendu = () => [M1.champs.map((c) => c.libelle), ...FICHES.map((f) => M1.champs.map((c) => cellule(f[c.cle])))];

describe('CSV et outils tiers', () => {
  it('le module csv de Python (délimiteur « ; ») lit les mêmes cellules', () => {
    const chemin = exporter('module1-python.csv');
    const script = `
import csv, json, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    print(json.dumps(list(csv.reader(f, delimiter=';')), ensure_ascii=False))
`;
    expect(JSON.parse(lancer(PYTHON, ['-c', script, chemin]))).toEqual(attendu());
    // Fichier tel qu'écrit : BOM, CR LF, pas de fin de ligne finale.
    const octets = readFileSync(chemin);
    expect([...octets.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(octets.subarray(-2).toString()).not.toBe('\r\n');
  });

  it('un CSV écrit par Python avec « , » et des retours à la ligne entre guillemets s’importe', () => {
    const chemin = join(dossier, 'python.csv');
    const script = `
import csv, sys
with open(sys.argv[1], 'w', encoding='utf-8', newline='') as f:
    w = csv.writer(f)
    w.writerow(['numero_recu', 'Cliente', 'Quantité / Séances', 'prix_unitaire', 'observations', 'Colonne inconnue'])
    w.writerow(['REC-9', 'Mabiala, Grâce', '2', '25000', 'Ligne 1\\nLigne "2", fin', 'x'])
    w.writerow(['REC-10', 'Awa', '1', '7,5', '', ''])
`;
    lancer(PYTHON, ['-c', script, chemin]);
    const lu = lire_csv(M2, texte_depuis_octets(readFileSync(chemin)));
    expect(lu.valide).toBe(true);
    if (!lu.valide) return;
    expect(lu.fiches).toEqual([
      { est_exemple: false, numero_recu: 'REC-9', client_nom: 'Mabiala, Grâce', quantite: 2, prix_unitaire: 25000, observations: 'Ligne 1\nLigne "2", fin' },
      { est_exemple: false, numero_recu: 'REC-10', client_nom: 'Awa', quantite: 1, prix_unitaire: 7.5, observations: '' },
    ]);
    expect(completer_fiche(M2, lu.fiches[0])).toMatchObject({ montant_total: 50000, reste_a_payer: 50000 });
  });

  it('LibreOffice Calc ouvre l’export : accents, montants en nombres, cellules sur plusieurs lignes', () => {
    const chemin = exporter('module1-calc.csv');
    const profil = join(dossier, 'profil-lo');
    // Séparateur « ; », guillemets, jeu de caractères laissé à la détection (le BOM dit UTF-8).
    lancer('soffice', [`-env:UserInstallation=file://${profil}`, '--headless', '--infilter=CSV:59,34,,1', '--convert-to', 'fods', '--outdir', dossier, chemin], 300_000);
    const script = `
import json, sys
import xml.etree.ElementTree as ET
ns = {'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0', 'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0', 'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0'}
lignes = []
for ligne in ET.parse(sys.argv[1]).iter('{%s}table-row' % ns['table']):
    cellules = []
    for c in ligne.findall('table:table-cell', ns):
        n = int(c.get('{%s}number-columns-repeated' % ns['table'], '1'))
        valeur = c.get('{%s}value' % ns['office'])
        texte = '\\n'.join(''.join(p.itertext()) for p in c.findall('text:p', ns))
        cellules += [{'type': c.get('{%s}value-type' % ns['office']), 'valeur': valeur, 'texte': texte}] * n
    while cellules and cellules[-1]['type'] is None:
        cellules.pop()
    lignes.append(cellules)
print(json.dumps(lignes, ensure_ascii=False))
`;
    const lignes = JSON.parse(lancer(PYTHON, ['-c', script, chemin.replace(/\.csv$/, '.fods')])) as Array<Array<{ type: string | null; valeur: string | null; texte: string }>>;
    expect(lignes.map((l) => l.length)).toEqual([M1.champs.length, M1.champs.length, M1.champs.length, M1.champs.length]);
    expect(lignes[0].map((c) => c.texte)).toEqual(M1.champs.map((c) => c.libelle));
    const col = (cle: string) => M1.champs.findIndex((c) => c.cle === cle);
    expect(lignes[1][col('client_nom')].texte).toBe('Grâce Mabiala');
    expect(lignes.slice(1).map((l) => [l[col('montant_attendu')].type, Number(l[col('montant_attendu')].valeur)])).toEqual([
      ['float', 25000],
      ['float', 20000],
      ['float', 75000],
    ]);
    expect(lignes[1][col('reste_a_payer')]).toMatchObject({ type: 'float', valeur: '15000' });
    // Les retours à la ligne (CR LF ou LF) deviennent des paragraphes de la même cellule.
    expect(lignes[1][col('observations')].texte).toBe('Cuir chevelu sensible\nMèches 1B ; réservées');
    expect(lignes[2][col('observations')].texte).toBe('Dit "très bien"\nà revoir');
  }, 300_000);
});

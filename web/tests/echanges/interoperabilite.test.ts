// Sauvegardes lues et écrites par une autre implémentation : Python et sa bibliothèque
// cryptography (PBKDF2-SHA-256 600 000 tours, AES-256-GCM).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { CATALOGUE } from '../../src/donnees/catalogue';
import { lire_par_cle, lire_table } from '../../src/donnees/base';
import { fiches_exemples } from '../../src/echanges/exemples';
import { restaurer_sauvegarde } from '../../src/echanges/restauration';
import { chiffrer_sauvegarde, construire_contenu, octets_fichier_sauvegarde } from '../../src/echanges/sauvegarde';
import { base_neuve_a_chaque_essai } from '../donnees/base-essais';

base_neuve_a_chaque_essai();

const PYTHON = '/usr/bin/python3';
const dossier = mkdtempSync(join(tmpdir(), 'kaldra-sauvegarde-'));
afterAll(() => rmSync(dossier, { recursive: true, force: true }));

function python(script: string, ...args: string[]): string {
  const r = spawnSync(PYTHON, ['-c', script, ...args], { encoding: 'utf8', timeout: 120_000 });
  if (r.status !== 0) throw new Error(`python3 (${r.status}) : ${r.stderr || r.error}`);
  return r.stdout;
}

const DECHIFFRER = `
import json, sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
f = json.load(open(sys.argv[1], encoding='utf-8'))
assert list(f) == ['version', 'algorithme', 'kdf', 'iterations', 'sel', 'iv', 'donnees'], list(f)
assert (f['version'], f['algorithme'], f['kdf'], f['iterations']) == (1, 'AES-256-GCM', 'PBKDF2-SHA-256', 600000)
cle = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=bytes(f['sel']), iterations=f['iterations']).derive(sys.argv[2].encode('utf-8'))
clair = AESGCM(cle).decrypt(bytes(f['iv']), bytes(f['donnees']), None)
sys.stdout.write(clair.decode('utf-8'))
`;

const CHIFFRER = `
import json, os, sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
contenu = json.load(open(sys.argv[1], encoding='utf-8'))
sel, iv = os.urandom(16), os.urandom(12)
cle = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=sel, iterations=600000).derive(sys.argv[2].encode('utf-8'))
donnees = AESGCM(cle).encrypt(iv, json.dumps(contenu, ensure_ascii=False).encode('utf-8'), None)
f = {'version': 1, 'algorithme': 'AES-256-GCM', 'kdf': 'PBKDF2-SHA-256', 'iterations': 600000, 'sel': list(sel), 'iv': list(iv), 'donnees': list(donnees)}
json.dump(f, open(sys.argv[3], 'w', encoding='utf-8'))
`;

function contenu_essai() {
  const tables: Record<string, unknown[]> = {};
  for (const { table, fiche } of fiches_exemples(new Date('2026-11-20T08:00:00.000Z'))) (tables[table] ??= []).push(fiche);
  tables.caisse_charges_salon.push({ id: 'f1', est_formation: true, libelle_operation: 'Guillemets " et \\ et ligne\nsuivante 🔒', montant_mvt: 12.5 });
  return construire_contenu({ nomOrganisme: 'Salon Élégance', mentionsDroite: 'République du Congo\nDevise : FCFA (XAF)' }, tables, new Date('2026-11-20T09:00:00.000Z'));
}

describe('interopérabilité des sauvegardes', () => {
  it('une sauvegarde de la page se déchiffre avec Python : mêmes tables', async () => {
    const contenu = contenu_essai();
    const chemin = join(dossier, 'page.kaldra.json');
    writeFileSync(chemin, await octets_fichier_sauvegarde(await chiffrer_sauvegarde(contenu, "phrase accentuée é")));
    expect(JSON.parse(python(DECHIFFRER, chemin, 'phrase accentuée é'))).toEqual(contenu);
  }, 120_000);

  it('une sauvegarde chiffrée par Python se restaure dans la page, fiche pour fiche', async () => {
    const contenu = contenu_essai();
    const clair = join(dossier, 'contenu.json');
    const chemin = join(dossier, 'python.kaldra.json');
    writeFileSync(clair, JSON.stringify(contenu));
    python(CHIFFRER, clair, 'phrase-python', chemin);
    const r = await restaurer_sauvegarde(readFileSync(chemin, 'utf8'), 'phrase-python', { identifiant: 'awa', role: 'proprietaire' });
    expect(r).toMatchObject({ tablesRestaurees: 5, lignesRestaurees: 16 });
    for (const m of CATALOGUE) {
      const attendues = [...(contenu[m.table] as Array<{ id: string }>)].sort((a, b) => a.id.localeCompare(b.id));
      expect(await lire_table(m.table), m.table).toEqual(attendues);
    }
    expect(await lire_par_cle('parametres', 'structure')).toEqual({ cle: 'structure', valeur: contenu.structure });
  }, 120_000);
});

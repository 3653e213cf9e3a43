import { afterEach, describe, expect, it, vi } from 'vitest';
import { CATALOGUE } from '../../src/donnees/catalogue';
import {
  chiffrer_sauvegarde,
  construire_contenu,
  dechiffrer_sauvegarde,
  json_contenu,
  lire_fichier_sauvegarde,
  lire_fichier_sauvegarde_par_blocs,
  morceaux_fichier_sauvegarde,
  taille_fichier_sauvegarde,
  MESSAGE_PHRASE_SAUVEGARDE_COURTE,
  nom_fichier_sauvegarde,
  octets_fichier_sauvegarde,
  tables_a_restaurer,
  texte_fichier_sauvegarde,
  type FichierSauvegarde,
  type FichierSauvegardeLu,
} from '../../src/echanges/sauvegarde';

afterEach(() => vi.restoreAllMocks());

// Peu de tours dans la plupart des essais : le format et le chiffrement ne dépendent pas du nombre.
const TOURS = 1000;
const PHRASE = 'salon-2026';

function contenu_exemple() {
  const tables: Record<string, unknown[]> = {};
  CATALOGUE.forEach((m, i) => {
    tables[m.table] = [
      { ...m.exemples[0], id: `id-${i}`, version_enregistrement: 3, est_exemple: false, est_formation: i === 2, observations: 'Ligne 1\nLigne "2" ; fin' },
    ];
  });
  return construire_contenu({ nomOrganisme: 'Salon Élégance', niveaux: [] }, tables, new Date('2026-11-20T10:00:00.000Z'));
}

function en_listes(f: FichierSauvegarde) {
  return { ...f, sel: Array.from(f.sel), iv: Array.from(f.iv), donnees: Array.from(f.donnees) };
}

/** Texte attendu : JSON.stringify(…, null, 2), mais chaque liste d'entiers sur une seule ligne. */
function texte_attendu(f: FichierSauvegarde): string {
  const l = en_listes(f);
  return JSON.stringify({ ...l, sel: 'SEL', iv: 'IV', donnees: 'DONNEES' }, null, 2)
    .replace('"SEL"', JSON.stringify(l.sel))
    .replace('"IV"', JSON.stringify(l.iv))
    .replace('"DONNEES"', JSON.stringify(l.donnees));
}

describe('fichier de sauvegarde', () => {
  it('aller-retour avec 600 000 tours : membres dans l’ordre, indentation de deux espaces, listes d’entiers', async () => {
    const contenu = contenu_exemple();
    const f = await chiffrer_sauvegarde(contenu, PHRASE);
    const texte = await texte_fichier_sauvegarde(f);
    // Membres indentés de deux espaces, une ligne chacun, listes d'entiers sur leur ligne.
    expect(texte).toBe(texte_attendu(f));
    expect(texte.split('\n')).toHaveLength(9);
    expect(texte.split('\n')[6]).toMatch(/^ {2}"iv": \[\d{1,3}(,\d{1,3}){11}\],$/);
    expect(Object.keys(JSON.parse(texte))).toEqual(['version', 'algorithme', 'kdf', 'iterations', 'sel', 'iv', 'donnees']);
    expect(JSON.parse(texte)).toMatchObject({ version: 1, algorithme: 'AES-256-GCM', kdf: 'PBKDF2-SHA-256', iterations: 600000 });
    expect([f.sel.length, f.iv.length, f.donnees.length]).toEqual([16, 12, new TextEncoder().encode(JSON.stringify(contenu)).length + 16]);
    expect(await dechiffrer_sauvegarde(await lire_fichier_sauvegarde(texte), PHRASE)).toEqual(contenu);
    // Le lecteur rapide et JSON.parse donnent le même contenu.
    expect(await dechiffrer_sauvegarde(JSON.parse(texte), PHRASE)).toEqual(contenu);
  });

  it('un gros fichier est écrit par tranches, toujours à l’identique', async () => {
    const donnees = Uint8Array.from({ length: (1 << 20) * 2 + 7 }, (_, i) => (i * 131 + (i >> 8)) & 0xff);
    const f: FichierSauvegarde = { version: 1, algorithme: 'AES-256-GCM', kdf: 'PBKDF2-SHA-256', iterations: 600000, sel: new Uint8Array(16), iv: new Uint8Array(12).fill(255), donnees };
    const pauses: string[] = [];
    const texte = new TextDecoder().decode(await octets_fichier_sauvegarde(f, async (e) => void pauses.push(e)));
    expect(texte).toBe(texte_attendu(f));
    // Une pause entre deux morceaux d'un Mo de fichier.
    expect(pauses).toEqual(Array(Math.ceil(texte.length / (1 << 20)) - 1).fill('Écriture du fichier…'));
    expect(Array.from(((await lire_fichier_sauvegarde(texte)).donnees as Uint8Array).subarray(-3))).toEqual(Array.from(donnees.subarray(-3)));
  }, 60_000);

  it('nom du fichier et texte du contenu compact identique à JSON.stringify, même en plusieurs tranches', async () => {
    expect(nom_fichier_sauvegarde(1763632800123)).toBe('lms-sauvegarde-1763632800123.kaldra.json');
    const grand = construire_contenu({ a: [1, { b: 'é' }] }, { clientes_rendez_vous: Array.from({ length: 4501 }, (_, i) => ({ id: String(i), x: i % 3 ? 'a"b' : null, u: undefined })) });
    const pauses: string[] = [];
    const texte = await json_contenu({ ...grand, ignore: undefined }, async (etape) => void pauses.push(etape));
    expect(texte).toBe(JSON.stringify(grand));
    expect(pauses.length).toBe(2);
    expect(await json_contenu({})).toBe('{}');
  });

  it.each([
    ['5 caractères', 'abcde', false],
    ['absente', undefined, false],
    ['5 emoji (10 unités UTF-16)', '🔒🔒🔒🔒🔒', false],
    ['6 caractères exactement', 'abcdef', true],
  ])('phrase %s', async (_nom, phrase, acceptee) => {
    const importKey = vi.spyOn(crypto.subtle, 'importKey');
    const alea = vi.spyOn(crypto, 'getRandomValues');
    const essai = chiffrer_sauvegarde(contenu_exemple(), phrase as string, TOURS);
    if (acceptee) {
      await expect(essai).resolves.toMatchObject({ iterations: TOURS });
    } else {
      await expect(essai).rejects.toThrow(MESSAGE_PHRASE_SAUVEGARDE_COURTE);
      // Refusée avant tout travail : ni aléa tiré, ni clé dérivée.
      expect(importKey).not.toHaveBeenCalled();
      expect(alea).not.toHaveBeenCalled();
    }
  });

  it('mauvaise phrase, un octet retourné dans donnees, iv ou sel, texte illisible : refusés', async () => {
    const f = await chiffrer_sauvegarde(contenu_exemple(), PHRASE, TOURS);
    const retourne = (membre: 'sel' | 'iv' | 'donnees', position: number) => {
      const copie = { ...f, [membre]: Uint8Array.from(f[membre]) };
      copie[membre][position] ^= 0x01;
      return copie;
    };
    const cas: Array<[string, FichierSauvegardeLu, string]> = [
      ['mauvaise phrase', f, 'salon-2027'],
      ['donnees (début)', retourne('donnees', 0), PHRASE],
      ['donnees (étiquette)', retourne('donnees', f.donnees.length - 1), PHRASE],
      ['iv', retourne('iv', 5), PHRASE],
      ['sel', retourne('sel', 15), PHRASE],
      ['octet hors limites', { ...en_listes(f), sel: [...Array.from(f.sel).slice(1), 256] }, PHRASE],
      ['sel absent', { ...f, sel: undefined }, PHRASE],
      ['pas un fichier', { iterations: 1 }, PHRASE],
    ];
    for (const [nom, fichier, phrase] of cas) {
      await expect(dechiffrer_sauvegarde(fichier, phrase), nom).rejects.toThrow();
    }
    // Le fichier intact passe toujours.
    await expect(dechiffrer_sauvegarde(f, PHRASE)).resolves.toBeTruthy();
  });

  it('deux sauvegardes des mêmes données avec la même phrase diffèrent entièrement', async () => {
    const contenu = contenu_exemple();
    const [a, b] = [await chiffrer_sauvegarde(contenu, PHRASE, TOURS), await chiffrer_sauvegarde(contenu, PHRASE, TOURS)];
    const egaux = (x: Uint8Array, y: Uint8Array) => x.reduce((n, v, i) => n + (v === y[i] ? 1 : 0), 0);
    expect(Buffer.from(a.sel).equals(Buffer.from(b.sel))).toBe(false);
    expect(Buffer.from(a.iv).equals(Buffer.from(b.iv))).toBe(false);
    expect(a.donnees.length).toBe(b.donnees.length);
    // Positions égales par hasard : environ 1 sur 256.
    expect(egaux(a.donnees, b.donnees)).toBeLessThan(a.donnees.length / 32);
  });

  it('itérations absentes ou à 0 : 600 000 ; autre nombre de tours : celui du fichier', async () => {
    const f600 = await chiffrer_sauvegarde(contenu_exemple(), PHRASE);
    for (const iterations of [undefined, 0]) {
      await expect(dechiffrer_sauvegarde({ ...f600, iterations }, PHRASE)).resolves.toMatchObject({ application: 'com.kaldra.lumessa' });
    }
    const f = await chiffrer_sauvegarde(contenu_exemple(), PHRASE, TOURS);
    await expect(dechiffrer_sauvegarde({ ...f, iterations: TOURS + 1 }, PHRASE)).rejects.toThrow();
  });
});

describe('lecture du texte d’un fichier', () => {
  const f: FichierSauvegarde = {
    version: 1,
    algorithme: 'AES-256-GCM',
    kdf: 'PBKDF2-SHA-256',
    iterations: 600000,
    sel: Uint8Array.from([0, 1, 255, 10]),
    iv: new Uint8Array(0),
    donnees: Uint8Array.from({ length: 300 }, (_, i) => (i * 37) % 256),
  };
  const listes = en_listes(f);

  it.each([
    ['notre écriture', async () => new TextDecoder().decode(await octets_fichier_sauvegarde(f))],
    ['compact', () => JSON.stringify(listes)],
    ['séparateurs « , » et « : » espacés (Python)', () => JSON.stringify(listes).replace(/,/g, ', ').replace(/":/g, '": ')],
    ['CR LF et tabulations', () => JSON.stringify(listes, null, '\t').replace(/\n/g, '\r\n')],
    ['membres en plus, dans le désordre, dont une liste d’objets', () => JSON.stringify({ autre: [{ a: '}]"\\' }, 'x'], donnees: listes.donnees, sel: listes.sel, iv: [], n: -1.5e3, v: true, z: null })],
  ])('%s : même résultat que JSON.parse', async (_nom, texte) => {
    const t = await texte();
    const lu = await lire_fichier_sauvegarde(t);
    const attendu = JSON.parse(t) as Record<string, unknown>;
    for (const [cle, valeur] of Object.entries(attendu)) {
      const v = lu[cle];
      expect(v instanceof Uint8Array ? Array.from(v) : v, cle).toEqual(valeur);
    }
    expect(Object.keys(lu).sort()).toEqual(Object.keys(attendu).sort());
  });

  it.each([
    ['vide', ''],
    ['pas un objet', '[1,2]'],
    ['texte après l’objet', '{"sel":[1]} x'],
    ['liste non fermée', '{"sel":[1,2'],
    ['virgule finale', '{"sel":[1,2,]}'],
    ['zéro en tête', '{"donnees":[01]}'],
  ])('%s : refusé', async (_nom, texte) => {
    await expect(lire_fichier_sauvegarde(texte)).rejects.toThrow(SyntaxError);
  });

  it('une liste qui n’est pas faite d’octets est refusée à la lecture comme au déchiffrement', async () => {
    for (const [donnees, message] of [
      ['[1, 256]', 'Membre « donnees » : octet invalide.'],
      ['[-1]', 'Membre « donnees » : octet invalide.'],
      ['[1.5]', 'Membre « donnees » : octet invalide.'],
      ['"abc"', 'Membre « donnees » absent ou illisible.'],
    ]) {
      const texte = `{"sel":[1],"iv":[2],"donnees":${donnees}}`;
      await expect(lire_fichier_sauvegarde(texte)).rejects.toThrow(SyntaxError);
      await expect(dechiffrer_sauvegarde(JSON.parse(texte), PHRASE)).rejects.toMatchObject({ message });
    }
  });
});

describe('contenu à restaurer', () => {
  it('seuls les modules dont le membre est une liste, dans l’ordre du catalogue', () => {
    const contenu = { application: 'x', structure: 'pas un objet', caisse_charges_salon: [{ id: 'b' }], clientes_rendez_vous: [], coiffeuses_fauteuils: 'non', inconnue: [{ id: 'z' }] };
    expect(tables_a_restaurer(contenu)).toEqual([
      { table: 'clientes_rendez_vous', fiches: [] },
      { table: 'caisse_charges_salon', fiches: [{ id: 'b' }] },
    ]);
  });

  it('contenu construit : application, instant, identité puis les cinq tables dans l’ordre', () => {
    const c = construire_contenu({ nomOrganisme: 'S' }, { caisse_charges_salon: [{ id: 'a' }] }, new Date('2026-01-02T03:04:05.006Z'));
    expect(Object.keys(c)).toEqual(['application', 'exporte_le', 'structure', ...CATALOGUE.map((m) => m.table)]);
    expect(c).toMatchObject({ application: 'com.kaldra.lumessa', exporte_le: '2026-01-02T03:04:05.006Z', caisse_charges_salon: [{ id: 'a' }], clientes_rendez_vous: [] });
  });
});

/** Source d'octets qui rend `octets` par blocs de `taille`. */
function par_blocs(octets: Uint8Array, taille: number): () => Uint8Array | null {
  let i = 0;
  return () => {
    if (i >= octets.length) return null;
    const b = octets.subarray(i, i + taille);
    i += taille;
    return b;
  };
}

describe('fichier par morceaux et lecture par blocs', () => {
  const f: FichierSauvegarde = {
    version: 1,
    algorithme: 'AES-256-GCM',
    kdf: 'PBKDF2-SHA-256',
    iterations: 600000,
    sel: Uint8Array.from({ length: 16 }, (_, i) => i * 16),
    iv: new Uint8Array(0),
    donnees: Uint8Array.from({ length: 5000 }, (_, i) => (i * 37 + (i >> 3)) % 256),
  };

  it.each([8, 9, 13, 100, 4096, 1 << 20])('morceaux de %i octets : recollés, exactement le fichier entier', async (taille) => {
    const entier = await octets_fichier_sauvegarde(f);
    const morceaux = [...morceaux_fichier_sauvegarde(f, taille)];
    expect(morceaux.every((m) => m.length > 0 && m.length <= taille)).toBe(true);
    const recolle = new Uint8Array(morceaux.reduce((n, m) => n + m.length, 0));
    let p = 0;
    for (const m of morceaux) {
      recolle.set(m, p);
      p += m.length;
    }
    expect(recolle).toEqual(entier);
    expect(taille_fichier_sauvegarde(f)).toBe(entier.length);
    expect(new TextDecoder().decode(entier)).toBe(texte_attendu(f));
  });

  it.each([1, 2, 7, 64, 1 << 20])('lu par blocs de %i octets : comme la lecture du texte entier', async (bloc) => {
    const octets = await octets_fichier_sauvegarde(f);
    const lu = lire_fichier_sauvegarde_par_blocs(par_blocs(octets, bloc), octets.length);
    const attendu = await lire_fichier_sauvegarde(new TextDecoder().decode(octets));
    expect(Object.keys(lu)).toEqual(Object.keys(attendu));
    for (const cle of Object.keys(attendu)) expect(lu[cle], cle).toEqual(attendu[cle]);
  });

  it('autres écritures du même objet (compacte, espacée, CR LF, membres en plus) lues pareil', () => {
    const listes = en_listes(f);
    for (const texte of [
      JSON.stringify(listes),
      JSON.stringify(listes).replace(/,/g, ', ').replace(/":/g, '": '),
      JSON.stringify(listes, null, '\t').replace(/\n/g, '\r\n'),
      JSON.stringify({ autre: [{ a: '}]"\\' }, 'x'], donnees: listes.donnees, sel: listes.sel, iv: [], n: -1.5e3, v: true, z: null, 'é': 'ü' }),
    ]) {
      const octets = new TextEncoder().encode(texte);
      const lu = lire_fichier_sauvegarde_par_blocs(par_blocs(octets, 5), octets.length);
      const attendu = JSON.parse(texte) as Record<string, unknown>;
      expect(Object.keys(lu).sort()).toEqual(Object.keys(attendu).sort());
      for (const [cle, valeur] of Object.entries(attendu)) {
        const v = lu[cle];
        expect(v instanceof Uint8Array ? Array.from(v) : v, cle).toEqual(valeur);
      }
    }
  });

  it('un fichier tronqué n’importe où, ou mal formé, est refusé', async () => {
    const octets = await octets_fichier_sauvegarde(f);
    // Toute coupure refuse, y compris au milieu d'un nombre de la liste ou juste avant « } ».
    for (let fin = 0; fin < octets.length; fin += fin < 200 ? 1 : 97) {
      expect(() => lire_fichier_sauvegarde_par_blocs(par_blocs(octets.subarray(0, fin), 64), fin), `coupé à ${fin}`).toThrow(SyntaxError);
    }
    expect(() => lire_fichier_sauvegarde_par_blocs(par_blocs(octets.subarray(0, octets.length - 1), 64), octets.length)).toThrow(SyntaxError);
    for (const texte of ['', '[1,2]', '{"sel":[1]} x', '{"sel":[1,2,]}', '{"donnees":[01]}', '{"donnees":[256]}', '{"donnees":[1.5]}', '{"donnees":"abc"}', '{"sel":[1] "iv":[2]}']) {
      const o = new TextEncoder().encode(texte);
      expect(() => lire_fichier_sauvegarde_par_blocs(par_blocs(o, 3), o.length), texte).toThrow(SyntaxError);
    }
  });
});

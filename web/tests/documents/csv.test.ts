import { describe, expect, it } from 'vitest';
import { CATALOGUE, module_par_id } from '../../src/donnees/catalogue';
import { completer_fiche } from '../../src/donnees/fiches';
import type { DefinitionModule } from '../../src/donnees/types-catalogue';
import {
  csv_decouper_ligne,
  csv_echapper,
  decouper_enregistrements,
  doublons_csv,
  lire_csv,
  MESSAGE_CSV_VIDE,
  nom_fichier_csv,
  texte_depuis_octets,
  texte_export_csv,
} from '../../src/documents/csv';

const M1 = module_par_id('module1') as DefinitionModule;
const M2 = module_par_id('module2') as DefinitionModule;

describe('échappement et découpage', () => {
  it.each([
    [undefined, ''],
    [null, ''],
    ['simple', 'simple'],
    ['  espaces autour  ', '  espaces autour  '],
    ['a;b', '"a;b"'],
    ['dit "oui"', '"dit ""oui"""'],
    ['ligne 1\r\nligne 2', '"ligne 1\r\nligne 2"'],
    ['seul\n', '"seul\n"'],
    ['virgule, sans guillemets', 'virgule, sans guillemets'],
    [25000, '25000'],
    [10.5, '10.5'],
    [-3, '-3'],
    ['=HYPERLINK("http://x";"y")', '"\'=HYPERLINK(""http://x"";""y"")"'],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['+242 06 611 20 30', "'+242 06 611 20 30"],
    ['-5', "'-5"],
    ['\tcache', "'\tcache"],
    ['\rligne', '"\'\rligne"'],
    ['a=b', 'a=b'],
    [true, 'true'],
    [false, 'false'],
  ])('csv_echapper(%j) = %j', (valeur, attendu) => {
    expect(csv_echapper(valeur)).toBe(attendu);
  });

  it.each([
    ['', ';', ['']],
    ['a;b;', ';', ['a', 'b', '']],
    [' a ; b ', ';', ['a', 'b']],
    ['"a;b";c', ';', ['a;b', 'c']],
    ['"dit ""oui""";x', ';', ['dit "oui"', 'x']],
    ['"l1\r\nl2";z', ';', ['l1\r\nl2', 'z']],
    ['a,"b,c",d', ',', ['a', 'b,c', 'd']],
    ['mi"lieu;x"y', ';', ['milieu;xy']],
    ['"  garde puis rogne  "', ';', ['garde puis rogne']],
    ['a,b;c', ';', ['a,b', 'c']],
  ])('csv_decouper_ligne(%j, %j)', (texte, sep, attendu) => {
    expect(csv_decouper_ligne(texte, sep)).toEqual(attendu);
  });

  it('enregistrements : LF ou CR LF hors guillemets, lignes blanches écartées, BOM retiré une fois', () => {
    expect(decouper_enregistrements('a;b\r\n"x\r\ny";z\n\n   \r\nfin')).toEqual(['a;b', '"x\r\ny";z', 'fin']);
    const octets = new TextEncoder().encode('\uFEFF\uFEFFa;b');
    expect(texte_depuis_octets(octets)).toBe('\uFEFFa;b');
    // Encodage 8 bits lu comme UTF-8 : caractère de remplacement, pas d'erreur.
    expect(texte_depuis_octets(Uint8Array.from([0x44, 0xe9, 0x3b]))).toBe('D\uFFFD;');
  });
});

describe('export', () => {
  it('BOM, « ; », CR LF, en-tête des libellés, textes des valeurs, rien après la dernière ligne', () => {
    const texte = texte_export_csv(M1, [
      { numero_rdv: 'RDV-1', client_nom: 'Grâce; "G"', montant_attendu: 25000, montant_verse: 10.5, reste_a_payer: 14999.5, observations: 'l1\nl2', id: 'x', est_exemple: true },
      {},
    ]);
    const lignes = texte.split('\r\n');
    expect(texte.startsWith('\uFEFFN° dossier / RDV;Nom complet de la cliente;Téléphone WhatsApp;')).toBe(true);
    expect(lignes[0]).toBe('\uFEFF' + M1.champs.map((c) => c.libelle).join(';'));
    expect(lignes[1]).toBe('RDV-1;"Grâce; ""G""";;;;;;;25000;10.5;14999.5;;"l1\nl2"');
    expect(lignes[2]).toBe(';'.repeat(M1.champs.length - 1));
    expect(lignes).toHaveLength(3);
  });

  it('nom du fichier : module et date du jour en JJ-MM-AAAA', () => {
    expect(nom_fichier_csv(M1, new Date(2026, 10, 20, 23, 59))).toBe('module1-20-11-2026.csv');
    expect(nom_fichier_csv({ id: 'module5' }, new Date(2027, 0, 3))).toBe('module5-03-01-2027.csv');
  });

  it('export puis import des exemples des cinq modules : mêmes valeurs, calculés recalculés', () => {
    for (const m of CATALOGUE) {
      const fiches = m.exemples.map((e, i) => completer_fiche(m, { ...e, id: `ex-${i}`, est_exemple: true }));
      const lu = lire_csv(m, texte_export_csv(m, fiches));
      expect(lu.valide, m.id).toBe(true);
      if (!lu.valide) continue;
      expect(lu.fiches).toHaveLength(fiches.length);
      lu.fiches.forEach((f, i) => {
        const complete = completer_fiche(m, f);
        for (const ch of m.champs) expect(complete[ch.cle], `${m.id} ${ch.cle}`).toEqual(fiches[i][ch.cle]);
        // L'import n'a ni identité ni marque d'exemple.
        expect([complete.id, complete.est_exemple]).toEqual([undefined, false]);
      });
    }
  });
});

describe('formules et lignes vides', () => {
  it('aller-retour : un texte qui commence comme une formule revient tel quel, les nombres restent des nombres', () => {
    const fiche = { numero_rdv: 'RDV-1', client_nom: '=HYPERLINK("http://x";"clic")', telephone_client: '+242 06 611 20 30', observations: '@SUM(1;2)\n-ligne', montant_attendu: -5, montant_verse: 0 };
    const texte = texte_export_csv(M1, [fiche]);
    expect(texte).toContain(';"\'=HYPERLINK(""http://x"";""clic"")";\'+242 06 611 20 30;');
    expect(texte).toContain(';-5;0;');
    const lu = lire_csv(M1, texte);
    expect(lu.valide && lu.fiches[0]).toMatchObject({ client_nom: fiche.client_nom, telephone_client: fiche.telephone_client, observations: fiche.observations, montant_attendu: -5 });
    // Une apostrophe saisie devant un texte ordinaire n'est pas retirée.
    const apostrophe = lire_csv(M1, "client_nom\n'Awa");
    expect(apostrophe.valide && apostrophe.fiches[0].client_nom).toBe("'Awa");
  });

  it('les lignes faites des seuls séparateurs sont écartées', () => {
    const lu = lire_csv(M1, 'numero_rdv;client_nom\r\n;;\r\nR-1;Awa\r\n ; \r\n');
    expect(lu.valide && lu.fiches).toEqual([{ est_exemple: false, numero_rdv: 'R-1', client_nom: 'Awa' }]);
    expect(lire_csv(M1, 'numero_rdv;client_nom\n;\n;;;')).toEqual({ valide: false, message: MESSAGE_CSV_VIDE });
  });
});

describe('doublons d’un réimport', () => {
  it('même numéro et même contenu sur les colonnes du fichier : doublon ; un numéro ou un champ différent : non', () => {
    const existantes = [
      { id: 'a', numero_recu: 'REC-2026-0001', client_nom: 'Awa', quantite: 1, prix_unitaire: 25000, montant_total: 25000, statut: 'Payée' },
      { id: 'b', numero_recu: 'REC-2026-0002', client_nom: 'Léa', quantite: 2, prix_unitaire: 5000, montant_total: 10000, statut: 'Payée' },
    ];
    const texte = [
      'N° reçu salon;Cliente;Quantité / Séances;Prix unitaire (FCFA);Montant total (FCFA);Statut',
      'REC-2026-0001;Awa;1;25 000 FCFA;999;Payée',
      'REC-2026-0002;Léa;2;5000;10000;Annulée',
      'REC-2026-0003;Awa;1;25000;25000;Payée',
      ';Awa;1;25000;25000;Payée',
    ].join('\r\n');
    const lu = lire_csv(M2, texte);
    expect(lu.valide).toBe(true);
    if (!lu.valide) return;
    expect(doublons_csv(M2, lu.fiches, existantes)).toEqual([true, false, false, false]);
    // Le fichier exporté puis réimporté tel quel : tout est doublon.
    const export_ = lire_csv(M2, texte_export_csv(M2, existantes));
    expect(export_.valide && doublons_csv(M2, export_.fiches, existantes)).toEqual([true, true]);
    expect(doublons_csv(M2, lu.fiches, [])).toEqual([false, false, false, false]);
  });
});

describe('lecture d’un fichier à importer', () => {
  it.each([
    ['vide', ''],
    ['BOM seul', '\uFEFF'],
    ['en-tête seul', 'numero_rdv;client_nom\r\n'],
    ['en-tête et lignes blanches', 'numero_rdv\n  \n\r\n'],
  ])('%s : aucune donnée', (_nom, texte) => {
    expect(lire_csv(M1, texte)).toEqual({ valide: false, message: MESSAGE_CSV_VIDE });
  });

  it('colonnes : clé ou libellé sans casse, inconnues ignorées, la dernière de deux l’emporte, ligne courte', () => {
    const texte = 'NUMERO_RDV;nom complet de la cliente;Inconnue;MONTANT_ATTENDU;montant_attendu;Montant_verse\r\nR-1;Awa;zzz;1;2;3\r\nR-2;Léa';
    const lu = lire_csv(M1, texte);
    expect(lu).toEqual({
      valide: true,
      fiches: [
        { est_exemple: false, numero_rdv: 'R-1', client_nom: 'Awa', montant_attendu: 2, montant_verse: 3 },
        { est_exemple: false, numero_rdv: 'R-2', client_nom: 'Léa' },
      ],
    });
    // Accents et espaces comptent : « Nom complet de la cliènte » ne correspond à rien.
    const accents = lire_csv(M1, 'Nom complet de la cliènte;numero rdv\nA;B');
    expect(accents.valide && accents.fiches).toEqual([{ est_exemple: false }]);
  });

  it.each([
    ['25 000', 25000],
    ['25\u00a0000', 25000],
    ['25\u202f000', 25000],
    ['25,5', 25.5],
    ['1,5,5', 0],
    ['abc', 0],
    ['', 0],
    ['-12', -12],
    ['25 000 FCFA', 25000],
    ['25.000', 25000],
    ['FCFA 1.250.000', 1250000],
    ['25.5', 25.5],
  ])('nombre %j → %j', (cellule, attendu) => {
    const lu = lire_csv(M2, `prix_unitaire;designation\n"${cellule}";x`);
    expect(lu.valide && lu.fiches[0].prix_unitaire).toBe(attendu);
  });

  it('séparateur « , » quand l’en-tête n’a pas de « ; », valeurs sur plusieurs lignes entre guillemets', () => {
    const texte = 'client_nom,observations,quantite\r\n"Mabiala, Grâce","Ligne 1\r\nLigne ""2""",2\r\n';
    const lu = lire_csv(M2, texte);
    expect(lu.valide && lu.fiches).toEqual([{ est_exemple: false, client_nom: 'Mabiala, Grâce', observations: 'Ligne 1\r\nLigne "2"', quantite: 2 }]);
  });

  it('complétion : valeurs auto, date du jour, calculés recalculés (colonne calculée du fichier écrasée)', () => {
    const lu = lire_csv(M2, 'Inconnue;quantite;prix_unitaire;montant_total;Montant encaissé (FCFA)\nx;3;5000;1;2000');
    expect(lu.valide).toBe(true);
    if (!lu.valide) return;
    const maintenant = new Date(2026, 10, 20, 10, 0, 0, 1234);
    const f = completer_fiche(M2, lu.fiches[0], maintenant);
    expect(f).toMatchObject({ quantite: 3, montant_total: 15000, reste_a_payer: 13000, date_prestation: '20/11/2026', est_exemple: false });
    expect(String(f.numero_recu)).toMatch(/^REC-2026-P?\d{4}$/);
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  echapper_html,
  enregistrer_fichier,
  lien_whats_app,
  nom_dossier_application,
  octets_vers_base64,
  ouvrir_whats_app,
  partager_fichier,
  texte_vers_base64,
} from '../../src/documents/fichiers';
import { construire_page_impression, imprimer_html } from '../../src/documents/impression';
import type { RequeteDocument } from '../../src/documents/requetes';

type Fen = { __KALDRA_HOTE__?: { invoke: (c: string, a?: Record<string, unknown>) => Promise<unknown> }; open?: (...a: unknown[]) => unknown };
const g = globalThis as unknown as { window?: Fen };
afterEach(() => {
  delete g.window;
});

describe('échappement HTML', () => {
  it.each([
    ['<b>Titre</b>', '&lt;b&gt;Titre&lt;/b&gt;'],
    ['A & B "C"', 'A &amp; B &quot;C&quot;'],
    ['&lt;', '&amp;lt;'],
    [undefined, ''],
    [null, ''],
    [42, '42'],
    ["l'apostrophe", "l'apostrophe"],
  ])('%j → %j', (entree, sortie) => {
    expect(echapper_html(entree)).toBe(sortie);
  });
});

describe('Base64', () => {
  it('texte UTF-8 identique au codage de référence, y compris au-delà d’une tranche', () => {
    for (const t of ['', 'é', 'Prestation · 1 000 FCFA ✂', 'x'.repeat(32767) + 'é' + 'y'.repeat(40000)]) {
      expect(texte_vers_base64(t)).toBe(Buffer.from(t, 'utf8').toString('base64'));
    }
  });
  it('octets quelconques sur plusieurs tranches de 32 768', () => {
    const octets = new Uint8Array(100_000).map((_, i) => (i * 31 + 7) & 0xff);
    expect(octets_vers_base64(octets)).toBe(Buffer.from(octets).toString('base64'));
  });
});

describe('nom du dossier de l’application', () => {
  it.each([
    ['KALDRA Lumessa Pro', 'KALDRA Lumessa Pro'],
    ['Élodie & Frères — Coiffure', 'Elodie  Freres  Coiffure'],
    ['日本語', 'KALDRA'],
    ['  ../..  ', 'KALDRA'],
    ['a_b-c 1', 'a_b-c 1'],
  ])('%j → %j', (nom, dossier) => {
    expect(nom_dossier_application(nom)).toBe(dossier);
  });
});

describe('WhatsApp', () => {
  it.each([
    ['+242 06-123-45-67', 'https://wa.me/242061234567?text=Bonjour%20%26%20merci'],
    ['', null],
    ['---', null],
    [null, null],
  ])('numéro %j', (numero, attendu) => {
    // Jamais de numéro par défaut : sans chiffre, pas de lien.
    expect(lien_whats_app('Bonjour & merci', numero)).toBe(attendu ?? '');
  });

  it('sans numéro, rien ne s’ouvre et le message demande un destinataire', async () => {
    const ouvertures: unknown[][] = [];
    g.window = { open: (...a: unknown[]) => ouvertures.push(a) };
    const r = await ouvrir_whats_app('Allergies : henné', '');
    expect(r).toEqual({ succes: false, url: '', message: 'Aucun numéro WhatsApp : saisissez le numéro du destinataire.' });
    expect(ouvertures).toEqual([]);
  });

  it('hôte présent : commande ouvrir_url_externe ; en échec, repli sur une nouvelle fenêtre', async () => {
    const appels: unknown[] = [];
    const ouvertures: unknown[][] = [];
    g.window = {
      __KALDRA_HOTE__: { invoke: async (c, a) => { appels.push([c, a]); throw new Error('refus'); } },
      open: (...a: unknown[]) => ouvertures.push(a),
    };
    const r = await ouvrir_whats_app('Salut', '06 12');
    expect(appels).toEqual([['ouvrir_url_externe', { url: 'https://wa.me/0612?text=Salut' }]]);
    expect(ouvertures).toEqual([['https://wa.me/0612?text=Salut', '_blank', 'noopener,noreferrer']]);
    expect(r).toEqual({ succes: true, url: 'https://wa.me/0612?text=Salut', message: "WhatsApp s'est ouvert avec votre message : appuyez sur Envoyer dans WhatsApp." });
  });
});

describe('enregistrement par l’hôte', () => {
  it('succès : chemin rendu par la commande, arguments nommés', async () => {
    const appels: unknown[] = [];
    g.window = { __KALDRA_HOTE__: { invoke: async (c, a) => { appels.push([c, a]); return '/home/u/Documents/KALDRA Lumessa Pro/a.pdf'; } } };
    const r = await enregistrer_fichier('a.pdf', 'application/pdf', 'QUJD', true);
    expect(appels).toEqual([['enregistrer_fichier_local', { dossierApp: 'KALDRA Lumessa Pro', nomFichier: 'a.pdf', contenuBase64: 'QUJD', ouvrirApres: true }]]);
    expect(r).toEqual({ succes: true, chemin: '/home/u/Documents/KALDRA Lumessa Pro/a.pdf', message: 'Fichier enregistré dans : /home/u/Documents/KALDRA Lumessa Pro/a.pdf' });
    const p = await partager_fichier('a.pdf', 'application/pdf', 'QUJD');
    expect(p.message).toBe('Fichier prêt à partager : /home/u/Documents/KALDRA Lumessa Pro/a.pdf');
    expect((appels[1] as [string, { ouvrirApres: boolean }])[1].ouvrirApres).toBe(false);
  });

  it('échec : message de l’hôte repris, pas de succès', async () => {
    g.window = { __KALDRA_HOTE__: { invoke: async () => { throw new Error('Écriture fichier impossible : disque plein'); } } };
    const r = await enregistrer_fichier('a.pdf', 'application/pdf', 'QUJD');
    expect(r).toEqual({ succes: false, chemin: '', message: "Échec d'enregistrement Windows : Écriture fichier impossible : disque plein" });
    expect((await partager_fichier('a.pdf', 'application/pdf', 'QUJD')).message).toBe(r.message);
  });
});

describe('page imprimable', () => {
  const base: RequeteDocument = {
    titre: 'Reçu <script>alert(1)</script>',
    reference: 'R&D',
    dateDocument: '14/12/2026',
    structure: { nomOrganisme: 'Salon "Éclat"', mentionsDroite: 'Ligne 1\nLigne <2>', afficherLogo: true, logoDataUrl: 'javascript:alert(1)', villeSignature: '' },
    entetes: ['Nom', 'Montant'],
    lignes: [['<img src=x onerror=alert(1)>', '1 000 FCFA'], ['b', '2 000 FCFA']],
    lignesTotaux: [['TOTAL (2)', '3 000 FCFA']],
    alignements: ['left', 'right'],
    alignementsCellules: [[{ h: 'center', v: 'bottom', pad: 'confort' }, { h: 'right', v: 'middle', pad: 'normal' }]],
    densiteTableau: 'compact',
    signable: true,
    orientation: 'landscape',
  };

  it('toute donnée utilisateur est échappée ; une image non conforme est omise', () => {
    const html = construire_page_impression(base);
    expect(html).toContain('<title>Reçu &lt;script&gt;alert(1)&lt;/script&gt;</title>');
    expect(html).toContain('<h1>Reçu &lt;script&gt;alert(1)&lt;/script&gt;</h1>');
    expect(html).not.toContain('<script>');
    expect(html).not.toContain('<img src=x');
    expect(html).not.toContain('javascript:');
    expect(html).toContain('Salon &quot;Éclat&quot;');
    expect(html).toContain('Réf. : R&amp;D');
    expect(html).toContain('Ligne &lt;2&gt;');
  });

  it('orientation, styles de cellules, totaux et pied fixe', () => {
    const html = construire_page_impression(base);
    expect(html).toContain('size: A4 landscape; margin: 10mm;');
    expect(html).toContain('font-size: 11px');
    expect(html).toContain('<td style="text-align:center;vertical-align:bottom;padding:14px 16px">');
    // cellule sans style : alignement de colonne, milieu, densité de la requête
    expect(html).toContain('<td style="text-align:right;vertical-align:middle;padding:6px 9px">2 000 FCFA</td>');
    expect(html).toContain('<tr class="tot"><td style="text-align:left;vertical-align:middle;padding:6px 9px;font-weight:700">TOTAL (2)</td>');
    expect(html).toContain('Fait à ________, le 14/12/2026');
    expect(html).toContain('A4 Paysage · Page 1 / 1');
    const portrait = construire_page_impression({ ...base, orientation: 'portrait', signable: false, lignesTotaux: undefined });
    expect(portrait).toContain('size: A4 portrait; margin: 12mm;');
    expect(portrait).toContain('A4 Portrait · Page 1 / 1');
    expect(portrait).not.toContain('class="sign"');
    expect(portrait).not.toContain('class="tot"');
  });

  it('logo valide affiché ; signature et cachet importés remplacent l’espace manuscrit', () => {
    const png = 'data:image/png;base64,iVBORw0KGgo=';
    const html = construire_page_impression({
      ...base,
      structure: { afficherLogo: true, logoDataUrl: png, apposerSignature: true, signatureDataUrl: png, signataireNom: 'Awa', signataireTitre: 'Mme' },
    });
    expect(html).toContain(`<img src="${png}" alt="Logo">`);
    expect(html).toContain('Signature importée');
    expect(html).not.toContain('Signature et cachet');
    expect(html).toContain('Mme Awa');
  });
});

describe('impression par le cadre invisible', () => {
  type Cas = 'document' | 'impression du cadre refusée' | 'cadre sans document' | 'cadre impossible';
  const ENVOYE = "Aperçu d'impression A4 envoyé vers l'imprimante.";
  const FENETRE = "Fenêtre d'impression ouverte.";

  function monter(cas: Cas) {
    const journal: string[] = [];
    const docCadre = {
      open: () => journal.push('open'),
      write: (html: string) => journal.push(`write:${html}`),
      close: () => journal.push('close'),
    };
    const cadre = {
      style: {} as Record<string, string>,
      setAttribute: () => undefined,
      remove: () => journal.push('cadre retiré'),
      contentWindow:
        cas === 'cadre sans document'
          ? null
          : {
              document: docCadre,
              focus: () => journal.push('focus cadre'),
              print: () => {
                if (cas === 'impression du cadre refusée') throw new Error('refus');
                journal.push('impression cadre');
              },
            },
    };
    vi.stubGlobal('document', {
      createElement: () => {
        if (cas === 'cadre impossible') throw new Error('DOM indisponible');
        return cadre;
      },
      body: { appendChild: () => journal.push('cadre attaché') },
    });
    vi.stubGlobal('window', { print: () => journal.push('impression fenêtre') });
    return journal;
  }

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it.each<[Cas, string, string[]]>([
    ['document', ENVOYE, ['cadre attaché', 'open', 'write:<p>x</p>', 'close', 'focus cadre', 'impression cadre', 'cadre retiré']],
    ['impression du cadre refusée', ENVOYE, ['cadre attaché', 'open', 'write:<p>x</p>', 'close', 'focus cadre', 'impression fenêtre', 'cadre retiré']],
    ['cadre sans document', FENETRE, ['cadre attaché', 'cadre retiré', 'impression fenêtre']],
    ['cadre impossible', FENETRE, ['impression fenêtre']],
  ])('%s', (cas, message, attendu) => {
    vi.useFakeTimers();
    const journal = monter(cas);
    expect(imprimer_html('<p>x</p>')).toEqual({ succes: true, message });
    // Rien n'est envoyé à l'imprimante avant 180 ms, le cadre reste 3 s après l'envoi.
    vi.advanceTimersByTime(179);
    expect(journal).not.toContain('impression cadre');
    vi.advanceTimersByTime(1 + 2999);
    if (cas === 'document') expect(journal).not.toContain('cadre retiré');
    vi.advanceTimersByTime(1);
    expect(journal).toEqual(attendu);
  });
});

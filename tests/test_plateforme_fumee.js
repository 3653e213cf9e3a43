// Corps d'une fonction asynchrone exécutée dans la vraie fenêtre (WebKitGTK) une
// fois la page chargée ; le résultat est écrit par l'hôte sur sa sortie standard.
const etapes = {};
const attendre = (ms) => new Promise((r) => setTimeout(r, ms));
etapes.origine = location.href;
etapes.titre = document.title;
for (let i = 0; i < 50 && !(document.getElementById('root')?.childElementCount > 0); i += 1) await attendre(100);
etapes.racineRendue = (document.getElementById('root')?.childElementCount ?? 0) > 0;
etapes.contexteSur = window.isSecureContext;
// L'hôte a demandé 100 × 100 avant d'appeler ce script : la fenêtre reste à 360 × 560 au moins.
for (let i = 0; i < 20 && window.innerWidth >= 1200; i += 1) await attendre(100);
etapes.tailleReduite = [window.innerWidth, window.innerHeight];

const empreinte = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc'));
etapes.sha256 = Array.from(new Uint8Array(empreinte), (o) => o.toString(16).padStart(2, '0')).join('');

// Un travailleur (module) de la fenêtre : WebCrypto, IndexedDB et la lecture synchrone d'un fichier
// y sont, comme la sauvegarde et les chargements en arrière-plan les demandent.
etapes.travailleur = await new Promise((fin) => {
  const source = `(async () => {
    const h = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc'));
    postMessage({ sha256: Array.from(new Uint8Array(h), (o) => o.toString(16).padStart(2, '0')).join(''),
      indexedDB: typeof indexedDB, fileReaderSync: typeof FileReaderSync, contexteSur: self.isSecureContext });
  })().catch((e) => postMessage({ erreur: String(e) }));`;
  let t;
  try {
    t = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: 'module' });
  } catch (e) {
    fin({ erreur: String(e) });
    return;
  }
  t.onmessage = (m) => fin(m.data);
  t.onerror = (e) => fin({ erreur: e.message || 'erreur du travailleur' });
  setTimeout(() => fin({ erreur: 'travailleur muet' }), 10000);
});

// La politique de contenu s'applique : une image http en boucle locale est refusée
// (img-src) par la copie de la page ET par l'en-tête servi avec elle (la seule des
// deux qui n'autorise pas ws://).
const violations = [];
document.addEventListener('securitypolicyviolation', (ev) => {
  if (ev.blockedURI.includes('127.0.0.1:9')) violations.push(ev.originalPolicy);
});
const image = new Image();
image.src = 'http://127.0.0.1:9/fumee.png';
for (let i = 0; i < 30 && violations.length < 2; i += 1) await attendre(100);
etapes.cspMeta = violations.some((politique) => politique.includes('ws://'));
etapes.cspEnTete = violations.some((politique) => politique.startsWith('default-src') && !politique.includes('ws://'));

// IndexedDB et localStorage : compteurs qui doivent survivre d'un lancement à l'autre.
etapes.passagesIndexedDB = await new Promise((resoudre, rejeter) => {
  const ouverture = indexedDB.open('kaldra-fumee', 1);
  ouverture.onupgradeneeded = () => ouverture.result.createObjectStore('compteur');
  ouverture.onerror = () => rejeter(ouverture.error);
  ouverture.onsuccess = () => {
    const base = ouverture.result;
    const transaction = base.transaction('compteur', 'readwrite');
    const magasin = transaction.objectStore('compteur');
    let n = 0;
    magasin.get('passages').onsuccess = (ev) => {
      n = (ev.target.result ?? 0) + 1;
      magasin.put(n, 'passages');
    };
    transaction.oncomplete = () => {
      base.close();
      resoudre(n);
    };
    transaction.onerror = () => rejeter(transaction.error);
  };
});
const avant = Number(localStorage.getItem('kaldra-fumee-passages') ?? '0');
localStorage.setItem('kaldra-fumee-passages', String(avant + 1));
etapes.passagesLocalStorage = avant + 1;

// Le pont : une valeur, un refus en français, une commande inconnue.
const pont = window.__KALDRA_HOTE__;
etapes.pont = typeof pont?.invoke === 'function';
const rejet = (p) => p.then(() => 'accepté', (e) => e);
etapes.chemin = await pont.invoke('enregistrer_fichier_local', {
  dossierApp: 'KALDRA Lumessa Pro', nomFichier: 'fumée.txt', contenuBase64: 'S0FMRFJB', ouvrirApres: false,
});
etapes.refusLien = await rejet(pont.invoke('ouvrir_url_externe', { url: 'https://exemple.com/' }));
etapes.inconnue = await rejet(pont.invoke('nulle_part', {}));
etapes.etatWifi = await rejet(pont.invoke('etat_serveur_wifi', {})).then((v) => typeof v);

const ok =
  etapes.origine.startsWith('kaldra://app/') &&
  etapes.titre === 'KALDRA Lumessa Pro — Application hors ligne KALDRA' &&
  etapes.racineRendue &&
  etapes.contexteSur &&
  etapes.tailleReduite[0] === 360 &&
  etapes.tailleReduite[1] === 560 &&
  etapes.sha256 === 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad' &&
  etapes.travailleur.sha256 === etapes.sha256 &&
  etapes.travailleur.indexedDB === 'object' &&
  etapes.travailleur.fileReaderSync === 'function' &&
  etapes.travailleur.contexteSur === true &&
  etapes.cspMeta &&
  etapes.cspEnTete &&
  etapes.pont &&
  typeof etapes.chemin === 'string' &&
  etapes.chemin.endsWith('/Documents/KALDRA Lumessa Pro/fum_e.txt') &&
  typeof etapes.refusLien === 'string' &&
  etapes.refusLien.includes('WhatsApp') &&
  etapes.inconnue === 'Commande inconnue : nulle_part';

// Dernier appel, non attendu : la fenêtre se ferme aussitôt après (retour de ce
// script), l'enregistrement en cours doit malgré tout aller jusqu'au bout.
pont.invoke('enregistrer_fichier_local', {
  dossierApp: 'KALDRA Lumessa Pro', nomFichier: 'fermeture.bin', contenuBase64: 'QUJD'.repeat(4_000_000), ouvrirApres: false,
});
return { ok, etapes };

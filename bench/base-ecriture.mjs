// Mesure, dans le vrai Chromium (IndexedDB sur disque, profil neuf) :
//  - 20 000 fiches écrites une à une par ecrire_fiche (une transaction fiche + journal chacune) ;
//  - la lecture de toute la table, page chaude puis après rechargement (ouverture de la base comprise) ;
//  - la vérification de la chaîne du journal et la lecture des 80 entrées récentes.
// Lancement : node bench/base-ecriture.mjs   (BANC_NOMBRE=2000 pour un essai rapide)
// La page est servie par un petit serveur sur 127.0.0.1 : seul compte ici le moteur de base du navigateur.
import { loadavg } from 'node:os';
import { construirePaquetBase, pageBlancheEtChromium } from './base-paquet.mjs';
import { DRAPEAUX_CHROMIUM } from './drapeaux-chromium.mjs';

const NOMBRE = Number(process.env.BANC_NOMBRE ?? 20000);
const TABLE = 'clientes_rendez_vous';

function mediane(valeurs) {
  const v = [...valeurs].sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

const paquet = await construirePaquetBase();
const chargeAvant = loadavg()[0];
const { url, contexte, page, fermer } = await pageBlancheEtChromium('Banc base locale', DRAPEAUX_CHROMIUM);

try {
  const charger = async () => {
    await page.goto(url);
    await page.addScriptTag({ content: paquet });
  };
  await charger();

  const ecriture = await page.evaluate(
    async ({ nombre, table }) => {
      const { base, CATALOGUE } = window.KaldraBase;
      const exemples = CATALOGUE[0].exemples;
      const debut = performance.now();
      for (let i = 0; i < nombre; i++) {
        const modele = exemples[i % exemples.length];
        await base.ecrire_fiche(table, { ...modele, numero_rdv: `RDV-2026-${String(i).padStart(5, '0')}`, est_exemple: false }, 'banc');
      }
      return performance.now() - debut;
    },
    { nombre: NOMBRE, table: TABLE },
  );

  const lireTable = () =>
    page.evaluate(async (table) => {
      const debut = performance.now();
      const fiches = await window.KaldraBase.base.lire_table(table);
      return { ms: performance.now() - debut, nombre: fiches.length };
    }, TABLE);

  const chaudes = [];
  for (let i = 0; i < 5; i++) chaudes.push(await lireTable());

  const froides = [];
  for (let i = 0; i < 3; i++) {
    await charger();
    froides.push(await lireTable()); // première lecture de la page : ouverture de la base comprise
  }

  const journal = await page.evaluate(async () => {
    const { journal } = window.KaldraBase;
    let debut = performance.now();
    const recentes = await journal.lire_journal_recent();
    const msRecentes = performance.now() - debut;
    debut = performance.now();
    const verification = await journal.verifier_journal();
    return { msRecentes, nbRecentes: recentes.length, msVerification: performance.now() - debut, verification };
  });

  const nombreLu = chaudes[0].nombre;
  if (nombreLu !== NOMBRE) throw new Error(`Table relue : ${nombreLu} fiches au lieu de ${NOMBRE}`);
  const version = await contexte.browser()?.version();
  console.log(`Chromium ${version ?? '(version inconnue)'}, ${NOMBRE} fiches dans « ${TABLE} »`);
  // La machine est partagée : la charge dit si les chiffres ont été pris au calme.
  console.log(`charge moyenne (1 min) : ${chargeAvant.toFixed(1)} au départ, ${loadavg()[0].toFixed(1)} à la fin`);
  console.log(`ecrire_fiche, une à une : ${ecriture.toFixed(0)} ms au total, ${(NOMBRE / (ecriture / 1000)).toFixed(0)} fiches/s, ${(ecriture / NOMBRE).toFixed(3)} ms par fiche`);
  console.log(`lecture de toute la table, page chaude : médiane ${mediane(chaudes.map((m) => m.ms)).toFixed(1)} ms (${chaudes.map((m) => m.ms.toFixed(0)).join(', ')})`);
  console.log(`lecture de toute la table après rechargement (ouverture comprise) : médiane ${mediane(froides.map((m) => m.ms)).toFixed(1)} ms (${froides.map((m) => m.ms.toFixed(0)).join(', ')})`);
  console.log(`journal : ${journal.nbRecentes} entrées récentes en ${journal.msRecentes.toFixed(1)} ms ; vérification de ${journal.verification.total} entrées en ${journal.msVerification.toFixed(0)} ms (intact : ${journal.verification.intact})`);
} finally {
  await fermer();
}

// Outils des coupures, communs aux essais (e2e/coupures-outils.ts) et aux bancs (bench/coupures_fenetre.mjs) :
// un générateur reproductible et l'arrêt brutal de tous les processus d'une session (Linux, /proc).
import { readdirSync, readFileSync } from 'node:fs';

/** Générateur reproductible (mulberry32) : nombres de [0, 1). */
export function hasard(g) {
  let a = g >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

/** Identifiants des processus vivants dont la session est `sid` (lu dans /proc). */
export function processusDeSession(sid) {
  const trouves = [];
  for (const nom of readdirSync('/proc')) {
    if (!/^\d+$/.test(nom)) continue;
    try {
      const stat = readFileSync(`/proc/${nom}/stat`, 'utf8');
      // Après la parenthèse fermante du nom : état, ppid, pgrp, session…
      const champs = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(champs[3]) === sid && champs[0] !== 'Z') trouves.push(Number(nom));
    } catch {
      // processus fini entre la liste et la lecture
    }
  }
  return trouves;
}

/** SIGKILL à chaque processus de la session `sid`, puis attente qu'il n'en reste aucun. */
export async function tuerSession(sid) {
  // D'abord tout le groupe en un appel (comme une coupure : aucun processus ne survit assez pour
  // réagir à la mort des autres), puis les retardataires un à un.
  try {
    process.kill(-sid, 'SIGKILL');
  } catch {
    // groupe déjà vide
  }
  for (let tour = 0; tour < 500; tour++) {
    const vivants = processusDeSession(sid);
    if (vivants.length === 0) return;
    for (const pid of vivants) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // déjà parti
      }
    }
    await new Promise((ok) => setTimeout(ok, 10));
  }
  throw new Error(`processus de la session ${sid} toujours vivants`);
}

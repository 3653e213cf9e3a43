// Ouverture d'un module sur une sous-vue, demandée par un autre écran (l'agenda) : la fiche d'un
// enregistrement, ou un nouveau formulaire prérempli. L'espace la prend à sa création ; quand la
// sous-vue se ferme, il rend la main à l'écran d'origine (retour) avec son dernier message.
import type { Fiche } from '../../donnees/types-catalogue';

export interface IntentionModule {
  moduleId: string;
  /** Fiche à ouvrir (id). */
  fiche?: string;
  /** Nouveau formulaire : valeurs posées sur les défauts (le brouillon d'une création n'est pas repris). */
  nouveau?: Fiche;
  /** Libellé du bouton qui ferme la sous-vue sur ordinateur (« Retour à l'agenda »). */
  libelleRetour: string;
}

let enAttente: IntentionModule | null = null;
let messageRetour = '';

export function poser_intention(i: IntentionModule): void {
  enAttente = i;
  messageRetour = '';
}

/** L'intention du module, une seule fois ; celle d'un autre module est oubliée. */
export function prendre_intention(moduleId: string): IntentionModule | null {
  const i = enAttente;
  enAttente = null;
  return i && i.moduleId === moduleId ? i : null;
}

/** Dernier message de la sous-vue (enregistrement, suppression), pour l'écran d'origine. */
export function poser_message_retour(message: string): void {
  messageRetour = message;
}

export function prendre_message_retour(): string {
  const m = messageRetour;
  messageRetour = '';
  return m;
}

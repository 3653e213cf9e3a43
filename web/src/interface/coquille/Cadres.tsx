// Cadres de démarrage : texte de chargement et cadre à en-tête seul (assistant, connexion, jonction).
import type { ComponentChildren } from 'preact';
import { NOM_APPLICATION } from '../../donnees/application';

export function TexteChargement({ erreur, progression }: { erreur?: string; progression?: number | null }) {
  return (
    <div class="kaldra-chargement" role="status">
      {progression === null || progression === undefined ? (
        'Chargement de ' + NOM_APPLICATION + '...'
      ) : (
        <>
          {"Reprise des données depuis la copie gardée sur ce PC…"}
          <progress class="kaldra-progression-copie" data-testid="progression-copie" max={100} value={Math.round(progression * 100)} />
        </>
      )}
      {erreur ? <p class="kaldra-error">{erreur}</p> : null}
    </div>
  );
}

export function LogoApplication({ alt }: { alt: string }) {
  return (
    <span class="kaldra-logo-app">
      <img src="./favicon.svg" alt={alt} data-testid="logo-app-hdr" />
    </span>
  );
}

export function CadreEnTete({ children }: { children: ComponentChildren }) {
  return (
    <div class="kaldra-cadre-entete">
      <header class="kaldra-header">
        <div class="kaldra-header-gauche">
          <LogoApplication alt={'Logo HDR ' + NOM_APPLICATION} />
          <span class="kaldra-wordmark bureau-seulement">
            <img src="./medias/logos/wordmark.svg" alt="Logo KALDRA" />
          </span>
          <h1 class="kaldra-titre-app">{NOM_APPLICATION}</h1>
        </div>
      </header>
      <main class="kaldra-main kaldra-main-cadre">{children}</main>
    </div>
  );
}

/** Ligne d'information d'un écran, gardée jusqu'à son remplacement ou sa fermeture. */
export function LigneMessage(props: { message: string; testid: string; fermer(): void }) {
  if (!props.message) return null;
  return (
    <div class="kaldra-alert-info" role="status" data-testid={props.testid}>
      <span>{props.message}</span>
      <button type="button" class="kaldra-btn" onClick={props.fermer}>
        Fermer
      </button>
    </div>
  );
}

// Apparence de la coquille : thème et préférences d'affichage du compte connecté, disposition
// téléphone, clavier virtuel ouvert.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  appliquer_preferences_affichage,
  appliquer_theme,
  basculer_theme,
  disposition_telephone,
  lire_preferences_affichage,
  lire_theme,
  type PreferencesAffichage,
  type Theme,
} from '../theme';
import { installer_detection_clavier } from '../theme-clavier';

interface EntreesApparence {
  compteId: string | null;
  modeCollaborateur: boolean;
  verrouille: boolean;
  /** Écran courant : la disposition est revue après chaque changement d'écran. */
  ecran: string;
  /** La mise en page principale est affichée : la détection du clavier s'installe alors. */
  dispositionPrincipale: boolean;
}

interface Apparence {
  telephone: boolean;
  theme: Theme;
  preferences: PreferencesAffichage;
  clavierOuvert: boolean;
  basculerTheme(): void;
  definirPreferences(preferences: PreferencesAffichage): void;
}

export function useApparence({ compteId, modeCollaborateur, verrouille, ecran, dispositionPrincipale }: EntreesApparence): Apparence {
  const [telephone, setTelephone] = useState<boolean>(disposition_telephone);
  // Thème et préférences portent l'id du compte pour lequel ils ont été lus :
  // on n'applique (et n'écrit) jamais les réglages d'un compte sous la clé d'un autre.
  const [etatTheme, setEtatTheme] = useState<{ compteId: string | null; theme: Theme }>(() => ({
    compteId: null,
    theme: lire_theme(null),
  }));
  const [etatPrefs, setEtatPrefs] = useState<{ compteId: string | null; telephone: boolean; prefs: PreferencesAffichage }>(() => {
    const tel = disposition_telephone();
    return { compteId: null, telephone: tel, prefs: lire_preferences_affichage(null, tel) };
  });

  useEffect(() => {
    if (etatTheme.compteId !== compteId) setEtatTheme({ compteId, theme: lire_theme(compteId) });
  }, [compteId]);
  useEffect(() => {
    if (etatTheme.compteId === compteId) appliquer_theme(etatTheme.theme, compteId);
  }, [etatTheme, compteId]);

  useEffect(() => {
    if (etatPrefs.compteId !== compteId || etatPrefs.telephone !== telephone) {
      setEtatPrefs({ compteId, telephone, prefs: lire_preferences_affichage(compteId, telephone) });
    }
  }, [compteId, telephone]);
  useEffect(() => {
    if (etatPrefs.compteId === compteId && etatPrefs.telephone === telephone) {
      appliquer_preferences_affichage(etatPrefs.prefs, compteId, telephone);
    }
  }, [etatPrefs, compteId, telephone]);

  // Disposition téléphone : à l'image suivante après chaque changement d'état, tout de suite au redimensionnement.
  useEffect(() => {
    const id = requestAnimationFrame(() => setTelephone(disposition_telephone()));
    return () => cancelAnimationFrame(id);
  }, [compteId, modeCollaborateur, verrouille, ecran]);
  useEffect(() => {
    const surRedimension = () => setTelephone(disposition_telephone());
    window.addEventListener('resize', surRedimension);
    window.addEventListener('orientationchange', surRedimension);
    return () => {
      window.removeEventListener('resize', surRedimension);
      window.removeEventListener('orientationchange', surRedimension);
    };
  }, []);
  useLayoutEffect(() => {
    document.documentElement.classList.toggle('kaldra-apk-phone', telephone);
  }, [telephone]);

  const detectionClavier = useRef<(() => void) | null>(null);
  const [clavierOuvert, setClavierOuvert] = useState(false);
  useEffect(() => {
    if (dispositionPrincipale && !detectionClavier.current) detectionClavier.current = installer_detection_clavier(setClavierOuvert);
  }, [dispositionPrincipale]);

  return {
    telephone,
    theme: etatTheme.theme,
    preferences: etatPrefs.prefs,
    clavierOuvert,
    basculerTheme: () => setEtatTheme((t) => ({ compteId: t.compteId, theme: basculer_theme(t.theme) })),
    definirPreferences: (p) => setEtatPrefs((e) => ({ ...e, prefs: { ...p } })),
  };
}

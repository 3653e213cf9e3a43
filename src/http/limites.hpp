#pragma once
// Limites et délais du front HTTP, en un seul endroit. Chaque serveur part de
// ces valeurs (les essais raccourcissent les délais, rien d'autre ne les change).
#include <cstddef>
#include <cstdint>

namespace kaldra::http {

// Tailles.
inline constexpr std::size_t TAILLE_MAX_TETE = 64 * 1024;        // tête de requête (ligne + en-têtes)
inline constexpr std::size_t TAILLE_MAX_CORPS = 4 * 1024 * 1024; // corps d'une requête de l'API
inline constexpr std::size_t TAILLE_MAX_PETIT_CORPS = 64 * 1024; // routes sans gros corps (connexion…)
inline constexpr std::size_t BUDGET_CORPS_TOTAL =
    64 * 1024 * 1024;                               // octets de corps tenus en mémoire, toutes connexions
inline constexpr std::size_t TAILLE_LECTURE = 4096; // une lecture sur la prise (tête)
inline constexpr std::size_t TAILLE_LECTURE_CORPS = 64 * 1024; // une lecture sur la prise (corps)

// Délais (millisecondes).
inline constexpr std::int64_t DELAI_TETE_MS = 10'000;       // tête complète, depuis l'acceptation
inline constexpr std::int64_t DELAI_SILENCE_MS = 5'000;     // sans un octet reçu
inline constexpr std::int64_t DELAI_CORPS_BASE_MS = 10'000; // corps : base…
inline constexpr std::size_t DEBIT_CORPS_MIN = 64 * 1024;   // … plus une seconde par tranche de 64 Kio annoncés
inline constexpr std::int64_t DELAI_ECRITURE_MS = 5'000;    // écriture de la réponse
inline constexpr int DELAI_VIDANGE_MS = 2'000;              // corps refusé jeté après la réponse
inline constexpr int ATTENTE_BOUCLE_MS = 30;                // attente de la boucle sur ses prises
inline constexpr int PAUSE_APRES_ERREUR_MS = 60;            // après une erreur d'acceptation
inline constexpr int INACTIVITE_FIL_MS = 5'000;             // un fil de service sans requête s'arrête
inline constexpr int ATTENTE_FIN_BOUCLE_MS = 2'000;         // arrêt : la boucle ferme l'écoute (port libéré)

// Connexions.
inline constexpr std::size_t CONNEXIONS_PAR_ADRESSE = 32;  // en cours de lecture, par adresse du client
inline constexpr std::size_t CONNEXIONS_EN_LECTURE = 1024; // en cours de lecture, en tout
inline constexpr std::size_t FILS_DE_SERVICE = 64;         // requêtes servies à la fois
inline constexpr std::size_t REQUETES_EN_ATTENTE = 512;    // requêtes complètes qui attendent un fil

// Pont du mode navigateur (127.0.0.1 seulement, jeton vérifié avant la lecture du corps) : une
// sauvegarde chiffrée de 5 × 20 000 fiches fait ~180 Mo, ~240 Mo en Base64 ; un très gros corps à
// la fois, et la place pour les petits appels à côté.
inline constexpr std::size_t TAILLE_MAX_TETE_PONT = 16 * 1024;          // tête d'une requête (octets)
inline constexpr std::size_t TAILLE_MAX_CORPS_PONT = 512 * 1024 * 1024; // corps d'un appel (octets) → 413
inline constexpr std::size_t BUDGET_CORPS_PONT = TAILLE_MAX_CORPS_PONT + 64 * 1024 * 1024; // toutes connexions
// Gros fichiers écrits par morceaux à travers le pont (sauvegarde, paquet) : quelques écritures
// ouvertes à la fois (une page rechargée en pleine écriture ne la reprend jamais : au-delà, la plus
// ancienne est abandonnée), chaque morceau bien en deçà du corps d'un appel du pont.
inline constexpr std::size_t ECRITURES_OUVERTES_MAX = 4;                  // écritures en cours
inline constexpr std::size_t TAILLE_MAX_MORCEAU_BASE64 = 64 * 1024 * 1024; // un morceau (octets de Base64)

// Serveur local : port demandé par défaut, et ports voisins essayés quand il est pris (au-delà,
// le système en choisit un).
inline constexpr std::uint16_t PORT_WIFI_PAR_DEFAUT = 47820;
inline constexpr std::uint32_t PORTS_WIFI_ESSAYES = 10;

// Serveur local : ce qu'un collaborateur (ou un inconnu du Wi-Fi) peut écrire, ouvrir ou essayer.
// Une fiche de salon pèse moins de 4 Kio (aucune image dans les fiches) : 64 Kio laissent
// une large marge aux notes sans qu'une fiche démesurée gonfle l'état, la file et chaque vue.
inline constexpr std::size_t TAILLE_MAX_FICHE = 64 * 1024;              // JSON d'une fiche envoyée (octets) → 413
inline constexpr std::size_t TAILLE_MAX_MUTATION = TAILLE_MAX_FICHE + 16 * 1024; // corps de /api/wifi/mutate → 413
// File des mutations que la page du propriétaire n'a pas encore écrites : elle tire toutes les
// 2 s ; pleine, c'est que la page ne tire plus (fermée, disque refusé) : 503, le collaborateur garde
// la mutation dans sa file et la renverra.
inline constexpr std::size_t FILE_MAX_MUTATIONS = 2000;            // entrées en attente
inline constexpr std::size_t FILE_MAX_OCTETS = 8 * 1024 * 1024;    // octets JSON en attente
// Mutations par session (seau à jetons) : une caisse saisit quelques fiches par minute ; le
// rejeu d'une file hors ligne passe par rafales (le refus 503 la garde, le rejeu suivant reprend).
inline constexpr double MUTATIONS_RAFALE = 60;                     // jetons du seau
inline constexpr double MUTATIONS_PAR_SECONDE = 10;                // jetons rendus par seconde
// Sessions actives d'un même compte : un téléphone, une tablette, un poste… ; la suivante
// ferme la plus ancienne.
inline constexpr std::size_t SESSIONS_MAX_PAR_COMPTE = 4;
// Connexions (réussies ou non) par adresse : un appareil se connecte quelques fois par jour.
inline constexpr double CONNEXIONS_RAFALE_PAR_ADRESSE = 10;        // jetons
inline constexpr double CONNEXIONS_PAR_MINUTE_PAR_ADRESSE = 10;    // jetons rendus par minute
// Échecs sur un compte depuis les adresses qui ne s'y sont pas encore connectées : au-delà de la
// rafale, une tentative par minute ; l'adresse de l'appareil habituel garde son propre compteur.
inline constexpr double ECHECS_RAFALE_PAR_COMPTE = 10;             // jetons
inline constexpr double ECHECS_PAR_MINUTE_PAR_COMPTE = 1;          // jetons rendus par minute
inline constexpr std::int64_t ADRESSE_CONNUE_MS = 30LL * 24 * 3600 * 1000; // adresse reconnue 30 jours
// Jonctions (code d'invitation à 6 chiffres, valable 15 min) : chaque essai compte, réussi ou non.
// 30 essais par minute au plus pour tout le serveur : 450 codes sur un million par invitation.
inline constexpr double JONCTIONS_RAFALE_PAR_ADRESSE = 5;          // jetons
inline constexpr double JONCTIONS_PAR_MINUTE_PAR_ADRESSE = 2;      // jetons rendus par minute
inline constexpr double JONCTIONS_RAFALE_TOTALE = 30;              // jetons
inline constexpr double JONCTIONS_PAR_MINUTE_TOTALES = 30;         // jetons rendus par minute
// Lecture du sel (dit aussi si un identifiant existe) : une par connexion d'un vrai appareil.
inline constexpr double SELS_RAFALE_PAR_ADRESSE = 20;              // jetons
inline constexpr double SELS_PAR_MINUTE_PAR_ADRESSE = 20;          // jetons rendus par minute
// Défi de connexion rendu avec le sel : usage unique, lié à l'identifiant et à l'adresse.
inline constexpr std::int64_t DEFI_DUREE_MS = 60'000;
inline constexpr std::size_t DEFIS_MAX_PAR_CLE = 4;      // défis ouverts par (identifiant, adresse)
inline constexpr std::size_t DEFIS_MAX = 4'096;          // défis ouverts pour tout le serveur
// Seaux tenus en mémoire (par adresse, par session, par compte) : au-delà, les pleins sont oubliés.
inline constexpr std::size_t SEAUX_MAX = 10000;
// Sessions des collaborateurs : une journée de travail au plus, fermée après 5 minutes sans
// requête (un téléphone posé ne reste pas ouvert) ; une session finie reste connue une heure
// après sa dernière activité, pour que le collaborateur lise pourquoi, puis elle est oubliée.
inline constexpr std::int64_t DUREE_SESSION_MS = 24LL * 3600 * 1000;
inline constexpr std::int64_t INACTIVITE_MAX_MS = 5 * 60 * 1000;
inline constexpr std::int64_t RETENUE_SESSION_FINIE_MS = 3600 * 1000;
// Identifiant de connexion (caractères) : un plus long ne désigne aucun compte, refusé sans rien retenir.
inline constexpr std::size_t LONGUEUR_MAX_IDENTIFIANT = 64;
// Nom d'appareil gardé d'une connexion (caractères), nom de table cité dans un refus (caractères).
inline constexpr std::size_t LONGUEUR_MAX_APPAREIL = 80;
inline constexpr std::size_t LONGUEUR_TABLE_CITEE = 64;
// op_uuid des mutations appliquées gardés pour refuser un rejeu (entrées).
inline constexpr std::size_t MAX_OPERATIONS_RETENUES = 1000;
// Imbrication d'un JSON reçu (niveaux) : au-delà, la copie ou l'écriture ferait déborder la pile.
inline constexpr std::size_t PROFONDEUR_JSON_MAX = 256;
// Échecs de connexion comptés (Limiteur) : 5 de suite bloquent 30 s, puis le double à chaque
// nouvel échec, jusqu'à 15 minutes ; au-delà de 10 000 clés, les entrées qui ne bloquent rien
// sont oubliées (mémoire bornée).
inline constexpr int ECHECS_AVANT_BLOCAGE = 5;
inline constexpr std::int64_t BLOCAGE_INITIAL_MS = 30'000;
inline constexpr std::int64_t BLOCAGE_MAX_MS = 15 * 60 * 1000;
inline constexpr std::size_t COMPTEURS_ECHECS_MAX = 10000;
// Journal des mutations (ajout seul, une ligne par mutation acceptée ou par acquittement) :
// le fichier d'état entier n'est réécrit que lorsqu'il dépasse l'une de ces bornes.
inline constexpr std::size_t JOURNAL_MAX_LIGNES = 1000;
inline constexpr std::size_t JOURNAL_MAX_OCTETS = 4 * 1024 * 1024;

// Réglages d'un serveur : les constantes ci-dessus par défaut.
struct Limites {
  std::size_t taille_max_tete = TAILLE_MAX_TETE;
  std::size_t budget_corps_total = BUDGET_CORPS_TOTAL;
  std::int64_t delai_tete_ms = DELAI_TETE_MS;
  std::int64_t delai_silence_ms = DELAI_SILENCE_MS;
  std::int64_t delai_corps_base_ms = DELAI_CORPS_BASE_MS;
  std::size_t debit_corps_min = DEBIT_CORPS_MIN;
  std::int64_t delai_ecriture_ms = DELAI_ECRITURE_MS;
  std::size_t connexions_par_adresse = CONNEXIONS_PAR_ADRESSE;
  std::size_t connexions_en_lecture = CONNEXIONS_EN_LECTURE;
  std::size_t fils_de_service = FILS_DE_SERVICE;
  std::size_t requetes_en_attente = REQUETES_EN_ATTENTE;

  // Délai du corps qui suit la tête : il croît avec la taille annoncée.
  [[nodiscard]] std::int64_t delai_corps_ms(std::size_t longueur) const {
    return delai_corps_base_ms + static_cast<std::int64_t>(longueur / debit_corps_min) * 1000;
  }
};

} // namespace kaldra::http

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
inline constexpr std::size_t TAILLE_LECTURE = 4096; // une lecture sur la prise

// Délais (millisecondes).
inline constexpr std::int64_t DELAI_TETE_MS = 10'000;       // tête complète, depuis l'acceptation
inline constexpr std::int64_t DELAI_SILENCE_MS = 5'000;     // sans un octet reçu
inline constexpr std::int64_t DELAI_CORPS_BASE_MS = 10'000; // corps : base…
inline constexpr std::size_t DEBIT_CORPS_MIN = 64 * 1024;   // … plus une seconde par tranche de 64 Kio annoncés
inline constexpr std::int64_t DELAI_ECRITURE_MS = 5'000;    // écriture de la réponse
inline constexpr int DELAI_VIDANGE_MS = 2'000;              // corps refusé jeté après la réponse
inline constexpr int ATTENTE_BOUCLE_MS = 30;                // attente de la boucle sur ses prises
inline constexpr int PAUSE_APRES_ERREUR_MS = 60;            // après une erreur d'acceptation

// Connexions.
inline constexpr std::size_t CONNEXIONS_PAR_ADRESSE = 32;  // en cours de lecture, par adresse du client
inline constexpr std::size_t CONNEXIONS_EN_LECTURE = 1024; // en cours de lecture, en tout
inline constexpr std::size_t FILS_DE_SERVICE = 64;         // requêtes servies à la fois
inline constexpr std::size_t REQUETES_EN_ATTENTE = 512;    // requêtes complètes qui attendent un fil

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

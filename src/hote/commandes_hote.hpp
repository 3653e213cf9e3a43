#pragma once
// Commandes de l'hôte pour les fichiers et les liens : enregistrer_fichier_local,
// l'écriture d'un gros fichier par morceaux, et ouvrir_url_externe.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hote/commandes.hpp"
#include "hote/noms.hpp"
#include "http/limites.hpp"

namespace kaldra::hote {

inline constexpr std::string_view DOSSIER_PAR_DEFAUT = "KALDRA";
inline constexpr std::string_view FICHIER_PAR_DEFAUT = "document-kaldra.pdf";
inline constexpr std::string_view PREFIXE_WHATSAPP = "https://wa.me/";
inline constexpr std::string_view ERREUR_BASE64 = "Caractère base64 invalide";

// Ce que le fichier voisin d'un enregistrement ("." + nom + ".partiel") ajoute au nom (octets).
inline constexpr std::size_t SURCOUT_PARTIEL = 9;

// Base64 standard ; blancs ignorés, arrêt au premier "=", dernier groupe incomplet accepté.
// Lève ErreurCommande(ERREUR_BASE64) sur tout autre caractère.
[[nodiscard]] std::string decoder_base64(std::string_view texte);
[[nodiscard]] bool lien_whatsapp_accepte(std::string_view url);

// Ce que les commandes demandent au système, remplaçable dans les tests.
struct Systeme {
  std::function<std::optional<std::string>(std::string_view)> variable;
  std::function<std::optional<std::string>(const std::vector<std::string>&)> lancer; // erreur ou rien
  std::function<std::vector<std::string>(const std::string&)> commande_ouverture;
  std::filesystem::path temporaire;
};
[[nodiscard]] Systeme systeme_reel();

// USERPROFILE/Documents, sinon LOCALAPPDATA, sinon HOME/Documents, sinon le dossier temporaire.
[[nodiscard]] std::filesystem::path choisir_dossier_cible(const Systeme& systeme);

[[nodiscard]] std::string enregistrer_fichier_local(const Systeme& systeme, std::string_view dossier_app,
                                                    std::string_view nom_fichier, std::string_view contenu_base64,
                                                    bool ouvrir_apres);
void ouvrir_url_externe(const Systeme& systeme, const std::string& url);

// Un gros fichier (sauvegarde, paquet) arrive en morceaux de Base64, jamais en un seul texte :
// `ouvrir` rend un jeton ; chaque `ecrire` ajoute ses octets à un fichier voisin caché ; `terminer`
// le pousse vers le disque puis le renomme au nom final (remplacé s'il existe). Le nom final
// n'existe donc jamais à moitié écrit : un échec (disque plein…), un abandon ou un hôte tué ne
// laissent que le voisin, retiré aussitôt (ou au prochain enregistrement dans ce dossier).
// Bornes : http/limites.hpp (ECRITURES_OUVERTES_MAX, TAILLE_MAX_MORCEAU_BASE64).
inline constexpr std::string_view ERREUR_ECRITURE_INCONNUE = "Écriture inconnue ou déjà terminée";

class EcrituresParMorceaux {
 public:
  explicit EcrituresParMorceaux(std::shared_ptr<const Systeme> systeme) : systeme_(std::move(systeme)) {}
  [[nodiscard]] std::string ouvrir(std::string_view dossier_app, std::string_view nom_fichier);
  void ecrire(const std::string& jeton, std::string_view contenu_base64);
  [[nodiscard]] std::string terminer(const std::string& jeton, bool ouvrir_apres);
  void abandonner(const std::string& jeton);
  [[nodiscard]] std::size_t ouvertes() const;

 private:
  struct Ecriture {
    std::filesystem::path chemin;
    std::filesystem::path partiel;
    bool vide = true;
    std::uint64_t ordre = 0;
  };
  // Retire l'écriture (et son fichier voisin) ; rend ce qu'elle était.
  Ecriture retirer(const std::string& jeton);

  std::shared_ptr<const Systeme> systeme_;
  mutable std::mutex verrou_;
  std::map<std::string, Ecriture, std::less<>> ecritures_;
  std::uint64_t compteur_ = 0;
};

// Enregistre les commandes ci-dessus dans le registre (enregistrer_fichier_local,
// ouvrir_ecriture_fichier, ecrire_morceau_fichier, terminer_ecriture_fichier,
// abandonner_ecriture_fichier, ouvrir_url_externe).
void enregistrer_commandes_hote(RegistreCommandes& registre, Systeme systeme);

} // namespace kaldra::hote

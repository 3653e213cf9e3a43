#pragma once
// Fichier d'état du serveur local et son journal d'ajout.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "wifi/etat.hpp"

namespace kaldra::wifi {

// Fichier d'état "wifi_state.json" : dossier de base LOCALAPPDATA, sinon
// XDG_DATA_HOME, sinon ~/.local/share ; puis "KALDRA" et l'identifiant nettoyé.
std::optional<std::filesystem::path> chemin_fichier_etat(const EtatServeur& etat);
// Écriture en deux temps : le contenu est pris sous le verrou (seulement quand
// `fichier_a_ecrire` est levé ; les sessions finies depuis longtemps sont alors
// oubliées), le disque est écrit hors du verrou. Deux écritures ne se croisent
// pas et une plus ancienne n'écrase jamais une plus récente.
struct EcritureEtat {
  std::filesystem::path chemin;
  std::string contenu;
  std::uint64_t numero = 0;
  // Journal mis de côté par cette écriture (ou une plus ancienne) : effacé une fois l'état écrit.
  std::filesystem::path journal_ancien;
};
std::optional<EcritureEtat> prendre_ecriture(EtatServeur& etat, std::int64_t maintenant);
// Vrai quand le fichier est écrit (ou qu'une écriture plus récente l'a déjà été).
bool ecrire_sur_disque(const EcritureEtat& ecriture);
// Écrit tout de suite, verrou tenu, la mutation dans le journal d'ajout (une ligne, poussée sur
// le disque) ; faux quand le disque le refuse (l'état en mémoire n'a pas changé).
bool ecrire_etat_anticipe(EtatServeur& etat, std::int64_t maintenant, const std::string& op_uuid, const json& entree);
// Ajoute une ligne numérotée au journal, poussée sur le disque ; faux quand le disque la refuse.
bool ajouter_au_journal(EtatServeur& etat, json ligne);
// Chemin du journal d'ajout, à côté du fichier d'état.
std::optional<std::filesystem::path> chemin_journal_etat(const EtatServeur& etat);
// Relit le fichier d'état et son journal (démarrage du serveur, appelant seul maître de l'état).
void restaurer_fichier_etat(EtatServeur& etat, std::int64_t maintenant);

} // namespace kaldra::wifi

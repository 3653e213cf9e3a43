#pragma once
// Instantané publié par la page du propriétaire et vue des tables servie aux
// collaborateurs. Verrou tenu par l'appelant, sauf preparer_snapshot et
// preparer_partiel (faites hors du verrou).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/reponse.hpp"
#include "wifi/etat.hpp"

namespace kaldra::wifi {

// Instantané analysé et préparé hors du verrou ; après application il contient
// les anciennes valeurs, détruites hors du verrou elles aussi.
struct SnapshotPrepare {
  std::optional<std::string> app_nom, app_version, identifiant_paquet;
  std::optional<json> structure, comptes, invitations, tombstones;
  // Tables déjà mises en texte (l'arbre analysé n'est pas gardé).
  std::optional<TablesPubliees> tables;
  http::MorceauPartage tombstones_serialises;
  // Mise à jour partielle : chaque table nommée est remplacée (rien = retirée),
  // les autres restent ; sans cela `tables` remplace toutes les tables.
  bool tables_partielles = false;
  std::map<std::string, std::optional<TablePubliee>, std::less<>> tables_nommees;
  // Fiches nommées (`fiches`) : par table, fiches ajoutées ou remplacées par leur `id`,
  // identifiants retirés ; les autres fiches de la table ne sont ni envoyées ni touchées.
  struct FichesTable {
    std::vector<json> posees;
    std::vector<std::string> retirees;
  };
  std::map<std::string, FichesTable, std::less<>> fiches;
  // Texte partiel refusé (membre inconnu, `fiches` mal formé, table inconnue) : rien n'est appliqué.
  std::optional<std::string> erreur;
};

// `listes` : tables déjà mises en texte à l'analyse (analyser_avec_tables) ; elles priment sur
// les listes (vides) de l'arbre.
SnapshotPrepare preparer_snapshot(json valeur, TablesPubliees listes = {});
void appliquer_snapshot(EtatServeur& etat, SnapshotPrepare& prepare);
// Parties nommées seulement (maj_tables_wifi) : rend vrai quand une partie a changé ;
// la révision n'augmente qu'alors. Un membre inconnu ou un `fiches` mal formé est refusé
// dès la préparation (`erreur`), une table de `fiches` absente de l'état à l'application
// (`erreur` aussi, rien n'a changé) : l'appelant renvoie alors la table entière.
SnapshotPrepare preparer_partiel(json valeur, TablesPubliees listes = {});
bool appliquer_partiel(EtatServeur& etat, SnapshotPrepare& prepare);

void invalider_table(EtatServeur& etat, std::string_view table);
void invalider_tombstones(EtatServeur& etat);
void retirer_tombstones(EtatServeur& etat, std::string_view table, std::string_view id);
const std::vector<http::MorceauPartage>& fragment_vue(EtatServeur& etat);
// Structure publiée à ce rôle : sans les images de signature et de cachet pour les rôles qui ne
// produisent pas de documents signés.
bool role_signe_documents(std::string_view role);
json structure_pour_role(const json& structure, std::string_view role);
// Validateur de la vue : "<époque>-<révision>".
std::string validateur_vue(const EtatServeur& etat);

} // namespace kaldra::wifi

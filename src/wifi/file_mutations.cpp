// File des mutations des collaborateurs pour la page du propriétaire : tirage, acquittement,
// rejeu d'une entrée sur les tables.
#include "wifi/file_mutations.hpp"

#include <algorithm>
#include <unordered_set>

#include "wifi/fichier_etat.hpp"
#include "wifi/sessions.hpp"

namespace kaldra::wifi {

void appliquer_entree_file(TablesPubliees& tables, const json& entree) {
  const auto& table = texte(entree, "table");
  if (table.empty()) return;
  auto it = tables.find(table);
  if (it == tables.end()) {
    it = tables.emplace(table, TablePubliee()).first;
  } else if (it->second.est_nulle()) {
    it->second = TablePubliee();
  }
  auto& liste = it->second;
  if (!liste.est_liste()) return;
  const auto& type = texte(entree, "type");
  if (type == "upsert") {
    const auto it_fiche = entree.find("record");
    if (it_fiche == entree.end()) return;
    liste.modifier({{texte(*it_fiche, "id"), &*it_fiche}});
  } else if (type == "delete") {
    const auto& id = texte(entree, "id");
    if (!id.empty()) liste.modifier({{id, nullptr}});
  }
}

void acquitter_mutations(EtatServeur& etat, const json& op_uuids) {
  if (!op_uuids.is_array() || op_uuids.empty() || etat.file_remise.empty()) return;
  std::unordered_set<std::string> faites;
  for (const auto& id : op_uuids) {
    if (id.is_string()) faites.insert(id.get<std::string>());
  }
  const auto avant = etat.file_remise.size();
  json reste = json::array();
  for (auto& m : etat.file_remise) {
    if (faites.count(texte(m, "op_uuid")) == 0) reste.push_back(std::move(m));
  }
  etat.file_remise = std::move(reste);
  if (etat.file_remise.size() == avant) return;
  json retires = json::array();
  for (const auto& op : faites) {
    if (const auto it = etat.taille_en_attente.find(op); it != etat.taille_en_attente.end()) {
      etat.octets_en_attente -= std::min(etat.octets_en_attente, it->second);
      etat.taille_en_attente.erase(it);
      retires.push_back(op);
    }
  }
  // Une ligne au journal ; sans journal possible, l'état entier.
  if (!ajouter_au_journal(etat, {{"acquittees", std::move(retires)}})) etat.fichier_a_ecrire = true;
}

std::string tirer_mutations(EtatServeur& etat, std::int64_t maintenant) {
  json resultat = json::object();
  // Une mutation remise ne quitte le fichier d'état qu'une fois acquittée (écrite dans la base
  // de la page) : une coupure de l'hôte ou du navigateur entre la remise et l'écriture ne la perd
  // pas. Rendue de nouveau à chaque tirage d'ici là, elle porte son op_uuid (rejeu sans effet).
  for (auto& m : etat.file_mutations) etat.file_remise.push_back(std::move(m));
  etat.file_mutations = json::array();
  resultat["mutations"] = etat.file_remise;
  resultat["comptes_maj"] = etat.comptes_modifies ? etat.comptes : json(nullptr);
  resultat["invitations_maj"] = etat.invitations_modifies ? etat.invitations : json(nullptr);
  etat.comptes_modifies = false;
  etat.premiers_acces.clear();
  etat.invitations_modifies = false;
  resultat["sessions"] = sessions_actives(etat, maintenant);
  resultat["revision"] = etat.revision;
  return vers_texte(resultat);
}

// Remises non acquittées puis acceptées non remises, dans l'ordre d'acceptation.
json file_en_attente(const EtatServeur& etat) {
  json file = etat.file_remise;
  for (const auto& m : etat.file_mutations) file.push_back(m);
  return file;
}

} // namespace kaldra::wifi

// Instantané publié par la page du propriétaire et vue des tables servie aux collaborateurs :
// préparation hors du verrou, application, publication partielle ou par fiche, morceaux partagés.
#include "wifi/vue.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "wifi/file_mutations.hpp"
#include "wifi/sessions.hpp"

namespace kaldra::wifi {

void invalider_table(EtatServeur& etat, std::string_view /*table*/) {
  // Le texte d'une table est refait par la table elle-même quand elle change ; seule la suite
  // de morceaux de la vue est à refaire.
  etat.cache_fragment.clear();
}

void invalider_tombstones(EtatServeur& etat) {
  etat.cache_tombstones.reset();
  etat.cache_fragment.clear();
}

namespace {

// Texte JSON partagé, sans la réserve laissée par sa construction.
http::MorceauPartage texte_partage(const json& valeur) {
  auto texte = vers_texte(valeur);
  texte.shrink_to_fit();
  return std::make_shared<const http::Morceau>(std::move(texte));
}

} // namespace

// Morceaux de la vue "tables" + "tombstones" : les textes par table sont
// partagés tels quels, rien n'est recopié.
const std::vector<http::MorceauPartage>& fragment_vue(EtatServeur& etat) {
  if (!etat.cache_fragment.empty()) return etat.cache_fragment;
  std::vector<http::MorceauPartage> morceaux;
  std::string liaison = "\"tables\":{";
  for (const auto& [nom, table] : etat.tables) {
    liaison += vers_texte(json(nom));
    liaison += ':';
    morceaux.push_back(std::make_shared<const http::Morceau>(std::exchange(liaison, std::string(","))));
    morceaux.push_back(table.morceau());
  }
  if (!etat.cache_tombstones) etat.cache_tombstones = texte_partage(etat.tombstones);
  morceaux.push_back(
      std::make_shared<const http::Morceau>(morceaux.empty() ? "\"tables\":{},\"tombstones\":" : "},\"tombstones\":"));
  morceaux.push_back(etat.cache_tombstones);
  etat.cache_fragment = std::move(morceaux);
  return etat.cache_fragment;
}

void retirer_tombstones(EtatServeur& etat, std::string_view table, std::string_view id) {
  auto& liste = etat.tombstones;
  if (!liste.is_array()) return;
  const auto avant = liste.size();
  liste.erase(std::remove_if(liste.begin(), liste.end(),
                             [&](const json& t) { return texte(t, "table") == table && texte(t, "id") == id; }),
              liste.end());
  if (liste.size() != avant) invalider_tombstones(etat);
}

bool role_signe_documents(std::string_view role) { return role == "proprietaire" || role == "gestionnaire"; }

json structure_pour_role(const json& structure, std::string_view role) {
  if (role_signe_documents(role) || !structure.is_object()) return structure;
  json filtree = structure;
  // Sans image, les documents de ces rôles gardent l'espace « Signature et cachet » à remplir à la main.
  filtree.erase("signatureDataUrl");
  filtree.erase("cachetDataUrl");
  if (filtree.contains("apposerSignature")) filtree["apposerSignature"] = false;
  if (filtree.contains("apposerCachet")) filtree["apposerCachet"] = false;
  return filtree;
}

SnapshotPrepare preparer_snapshot(json valeur, TablesPubliees listes) {
  SnapshotPrepare p;
  if (!valeur.is_object()) return p;
  const auto prendre_texte = [&](const char* cle, std::optional<std::string>& cible) {
    if (auto it = valeur.find(cle); it != valeur.end() && it->is_string())
      cible = std::move(it->get_ref<std::string&>());
  };
  prendre_texte("app_nom", p.app_nom);
  prendre_texte("app_version", p.app_version);
  prendre_texte("identifiant_paquet", p.identifiant_paquet);
  if (auto it = valeur.find("structure"); it != valeur.end() && it->is_object()) p.structure = std::move(*it);
  if (auto it = valeur.find("comptes"); it != valeur.end() && it->is_array()) p.comptes = std::move(*it);
  if (auto it = valeur.find("invitations"); it != valeur.end() && it->is_array()) p.invitations = std::move(*it);
  if (auto it = valeur.find("tables"); it != valeur.end() && it->is_object()) {
    p.tables.emplace();
    for (const auto& [nom, table] : it->items()) {
      auto deja = listes.extract(nom);
      p.tables->insert_or_assign(nom, deja ? std::move(deja.mapped()) : TablePubliee::depuis(table));
    }
    *it = nullptr; // l'arbre des tables n'est plus utile
  }
  if (auto it = valeur.find("tombstones"); it != valeur.end() && it->is_array()) {
    p.tombstones = std::move(*it);
    p.tombstones_serialises = texte_partage(*p.tombstones);
  }
  return p;
}

namespace {

// Révoque les sessions dont le compte manque ou n'est pas actif ; vrai si une marque est posée.
bool revoquer_comptes_inactifs(EtatServeur& etat) {
  bool revoquees = false;
  for (auto& session : etat.sessions) {
    const json* compte = compte_par_id(etat.comptes, texte(session.fiche, "compte_id"));
    if ((compte == nullptr || !est_vrai(*compte, "actif")) && !est_vrai(session.fiche, "revoquee")) {
      session.fiche["revoquee"] = true;
      revoquees = true;
    }
  }
  return revoquees;
}

constexpr const char* EMPREINTES_PREMIER_ACCES[] = {"sel_hex", "pin_hash_hex", "mot_de_passe_hash_hex"};

// Comptes du propriétaire, compte par compte : `actif`, `role` et tout le reste
// viennent de lui ; seules les empreintes d'un premier accès fait ici et pas
// encore tiré (et `premier_acces` faux) sont gardées.
void remplacer_comptes(EtatServeur& etat, json& comptes) {
  if (etat.comptes_modifies) {
    for (auto& compte : comptes) {
      if (!compte.is_object()) continue;
      const auto en_attente = etat.premiers_acces.find(texte(compte, "id"));
      if (en_attente == etat.premiers_acces.end()) continue;
      for (const char* cle : EMPREINTES_PREMIER_ACCES) compte[cle] = en_attente->second[cle];
      compte["premier_acces"] = false;
    }
  }
  std::swap(etat.comptes, comptes);
  // Une session révoquée ne revit jamais : la marque doit survivre à un
  // redémarrage de l'hôte, même si le compte est réactivé ensuite (cas rare).
  if (revoquer_comptes_inactifs(etat)) etat.fichier_a_ecrire = true;
  // Un rôle changé par le propriétaire vaut tout de suite pour les sessions ouvertes du compte
  // (les droits viennent déjà du compte ; la session le dit aussi, dans la liste des appareils).
  for (auto& session : etat.sessions) {
    const json* compte = compte_par_id(etat.comptes, texte(session.fiche, "compte_id"));
    if (compte == nullptr) continue;
    const auto it = compte->find("role");
    const json role = it != compte->end() ? *it : json("operateur");
    if (session.fiche.value("role", json()) != role) {
      session.fiche["role"] = role;
      etat.fichier_a_ecrire = true;
    }
  }
}

void rejouer_file(EtatServeur& etat) {
  for (const auto& entree : etat.file_mutations) {
    appliquer_entree_file(etat.tables, entree);
    invalider_table(etat, texte(entree, "table"));
  }
}

} // namespace

void appliquer_snapshot(EtatServeur& etat, SnapshotPrepare& p) {
  // Échanges seulement : les anciennes valeurs repartent dans `p`.
  if (p.app_nom) std::swap(etat.app_nom, *p.app_nom);
  if (p.app_version) std::swap(etat.app_version, *p.app_version);
  if (p.identifiant_paquet) std::swap(etat.identifiant_paquet, *p.identifiant_paquet);
  if (p.structure) {
    std::swap(etat.structure, *p.structure);
    etat.cache_structure.reset();
  }
  if (p.comptes) remplacer_comptes(etat, *p.comptes);
  if (!etat.invitations_modifies && p.invitations) std::swap(etat.invitations, *p.invitations);
  if (p.tables) {
    std::swap(etat.tables, *p.tables);
    etat.cache_fragment.clear();
    rejouer_file(etat);
  }
  if (p.tombstones) {
    std::swap(etat.tombstones, *p.tombstones);
    std::swap(etat.cache_tombstones, p.tombstones_serialises);
    etat.cache_fragment.clear();
  }
  if (p.tables || p.tombstones) etat.ops_portes_a_jour = false;
  etat.cache_structure_restreinte.reset();
  etat.revision += 1;
}

namespace {

// Membres que maj_tables_wifi comprend ; tout autre est refusé, pour qu'une page plus récente
// sache que cet hôte ne l'a pas appliqué (au lieu d'un succès qui n'aurait rien fait).
constexpr std::string_view MEMBRES_PARTIELS[] = {"app_nom",   "app_version", "identifiant_paquet",
                                                 "structure", "comptes",     "invitations",
                                                 "tables",    "tombstones",  "fiches"};

std::string entre_guillemets(std::string_view nom) { return std::string("« ").append(nom).append(" »"); }

// `fiches` : { "<table>": { "upsert": [fiche...], "delete": ["<id>"...] } }. Une fiche sans `id`
// texte non vide, un id nommé deux fois pour une même table ou une clé inconnue : tout est refusé.
std::optional<std::string> preparer_fiches(json& fiches, SnapshotPrepare& p) {
  if (!fiches.is_object()) return "« fiches » doit être un objet";
  for (auto& [nom, parties] : fiches.items()) {
    const auto lieu = entre_guillemets("fiches." + nom);
    if (nom.empty() || !parties.is_object()) return lieu + " doit être un objet nommé par sa table";
    auto& cible = p.fiches[nom];
    std::unordered_set<std::string> vus;
    for (auto& [cle, liste] : parties.items()) {
      if (cle != "upsert" && cle != "delete") return "clé inconnue " + entre_guillemets(cle) + " dans " + lieu;
      if (!liste.is_array()) return entre_guillemets(nom + "." + cle) + " doit être une liste";
      for (auto& element : liste) {
        const bool pose = cle == "upsert";
        const auto& id =
            pose ? texte(element, "id") : (element.is_string() ? element.get_ref<const std::string&>() : texte_vide());
        if (id.empty()) {
          return pose ? "fiche sans identifiant dans " + lieu
                      : "identifiant à retirer vide ou non textuel dans " + lieu;
        }
        if (!vus.insert(id).second) return "identifiant " + entre_guillemets(id) + " nommé deux fois dans " + lieu;
        if (pose) {
          cible.posees.push_back(std::move(element));
        } else {
          cible.retirees.push_back(id);
        }
      }
    }
  }
  return std::nullopt;
}

} // namespace

SnapshotPrepare preparer_partiel(json valeur, TablesPubliees listes) {
  SnapshotPrepare p;
  SnapshotPrepare pour_fiches;
  json tables;
  if (valeur.is_object()) {
    for (const auto& [cle, _] : valeur.items()) {
      if (std::find(std::begin(MEMBRES_PARTIELS), std::end(MEMBRES_PARTIELS), cle) == std::end(MEMBRES_PARTIELS)) {
        p.erreur = "membre inconnu " + entre_guillemets(cle);
        return p;
      }
    }
    if (auto it = valeur.find("tables"); it != valeur.end() && it->is_object()) {
      tables = std::move(*it);
      valeur.erase("tables");
    }
    if (auto it = valeur.find("fiches"); it != valeur.end()) {
      if (auto erreur = preparer_fiches(*it, pour_fiches)) {
        p.erreur = std::move(erreur);
        return p;
      }
      valeur.erase("fiches");
    }
  }
  p = preparer_snapshot(std::move(valeur));
  p.fiches = std::move(pour_fiches.fiches);
  p.tables_partielles = true;
  if (tables.is_object()) {
    for (auto& [nom, liste] : tables.items()) {
      if (liste.is_null()) {
        p.tables_nommees[nom] = std::nullopt;
      } else if (liste.is_array()) {
        auto deja = listes.extract(nom);
        p.tables_nommees[nom] = deja ? std::move(deja.mapped()) : TablePubliee::depuis(liste);
        liste = nullptr;
      }
    }
  }
  return p;
}

namespace {

// Fiches nommées, table par table, en un seul passage sur la table.
// Une fiche qu'une mutation en attente (pas encore tirée) touche prend l'état que lui donne la
// dernière de ces mutations, comme si la file était rejouée par-dessus : le changement du
// collaborateur reste visible jusqu'au tirage. Comme pour la file, une fiche posée remplace la
// première de même `id`, ou s'ajoute à la fin ; un retrait enlève toutes celles de cet `id`.
bool appliquer_fiches(EtatServeur& etat, SnapshotPrepare& p) {
  bool change = false;
  for (auto& [nom, f] : p.fiches) {
    auto& liste = etat.tables.at(nom);
    // État voulu par id : la fiche à poser, ou nullptr pour un retrait.
    std::unordered_map<std::string_view, const json*> voulu;
    for (const auto& fiche : f.posees) voulu[texte(fiche, "id")] = &fiche;
    for (const auto& id : f.retirees) voulu[id] = nullptr;
    for (const auto& entree : etat.file_mutations) {
      if (texte(entree, "table") != nom) continue;
      const auto& type = texte(entree, "type");
      const bool pose = type == "upsert" && entree.contains("record");
      if (!pose && type != "delete") continue;
      const auto it = voulu.find(pose ? texte(entree.at("record"), "id") : texte(entree, "id"));
      if (it != voulu.end()) it->second = pose ? &entree.at("record") : nullptr;
    }
    // Dans l'ordre où elles sont nommées : les fiches nouvelles s'ajoutent ainsi à la fin.
    std::vector<std::pair<std::string_view, const json*>> changements;
    changements.reserve(voulu.size());
    for (const auto& fiche : f.posees) changements.emplace_back(texte(fiche, "id"), voulu.at(texte(fiche, "id")));
    for (const auto& id : f.retirees) changements.emplace_back(id, voulu.at(id));
    if (liste.modifier(changements)) {
      invalider_table(etat, nom);
      change = true;
    }
  }
  return change;
}

} // namespace

bool appliquer_partiel(EtatServeur& etat, SnapshotPrepare& p) {
  if (p.erreur) return false;
  // Une table de `fiches` doit déjà être publiée en entier (ou l'être par ce même texte) :
  // quelques fiches posées dans une table inconnue donneraient aux collaborateurs une table fausse.
  for (const auto& [nom, _] : p.fiches) {
    const auto nommee = p.tables_nommees.find(nom);
    const bool publiee = nommee != p.tables_nommees.end()
                             ? nommee->second.has_value()
                             : etat.tables.contains(nom) && etat.tables.at(nom).est_liste();
    if (!publiee) {
      p.erreur = "table inconnue " + entre_guillemets(nom) + " dans « fiches »";
      return false;
    }
  }
  bool change = false;
  const auto remplacer_texte = [&](std::optional<std::string>& nouveau, std::string& actuel) {
    if (nouveau && *nouveau != actuel) {
      std::swap(actuel, *nouveau);
      change = true;
    }
  };
  remplacer_texte(p.app_nom, etat.app_nom);
  remplacer_texte(p.app_version, etat.app_version);
  remplacer_texte(p.identifiant_paquet, etat.identifiant_paquet);
  if (p.structure && *p.structure != etat.structure) {
    std::swap(etat.structure, *p.structure);
    etat.cache_structure.reset();
    change = true;
  }
  if (p.comptes) {
    const auto avant = etat.comptes;
    remplacer_comptes(etat, *p.comptes);
    change = change || etat.comptes != avant;
  }
  if (!etat.invitations_modifies && p.invitations && *p.invitations != etat.invitations) {
    std::swap(etat.invitations, *p.invitations);
    change = true;
  }
  bool tables_changees = false;
  for (auto& [nom, liste] : p.tables_nommees) {
    const auto actuelle = etat.tables.find(nom);
    if (!liste) {
      if (actuelle != etat.tables.end()) {
        etat.tables.erase(actuelle);
        invalider_table(etat, nom);
        tables_changees = true;
      }
      continue;
    }
    // Comparaison sur les textes : la table en place est gardée en texte.
    if (actuelle != etat.tables.end() && actuelle->second.texte() == liste->texte()) continue;
    if (actuelle != etat.tables.end()) {
      std::swap(actuelle->second, *liste); // l'ancienne repart dans `p`, détruite hors du verrou
    } else {
      etat.tables.emplace(nom, std::move(*liste));
    }
    etat.cache_fragment.clear();
    tables_changees = true;
  }
  if (tables_changees) {
    rejouer_file(etat);
    change = true;
  }
  if (appliquer_fiches(etat, p)) change = true;
  if (p.tombstones && (etat.cache_tombstones ? etat.cache_tombstones->texte() != p.tombstones_serialises->texte()
                                             : *p.tombstones != etat.tombstones)) {
    std::swap(etat.tombstones, *p.tombstones);
    std::swap(etat.cache_tombstones, p.tombstones_serialises);
    etat.cache_fragment.clear();
    change = true;
  }
  if (change) {
    etat.revision += 1;
    etat.ops_portes_a_jour = false;
    etat.cache_structure_restreinte.reset();
  }
  return change;
}

std::string validateur_vue(const EtatServeur& etat) { return etat.epoque + "-" + std::to_string(etat.revision); }

} // namespace kaldra::wifi

#include "wifi/etat.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "plateforme/fichiers.hpp"
#include "wifi/outils.hpp"

namespace kaldra::wifi {

namespace {

const std::string& texte_vide() {
  static const std::string vide;
  return vide;
}

} // namespace

// Membre texte d'un objet ; vide quand il manque ou n'est pas un texte.
const std::string& texte(const json& objet, std::string_view cle) {
  if (!objet.is_object()) return texte_vide();
  const auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return texte_vide();
  return it->get_ref<const std::string&>();
}

bool est_vrai(const json& objet, std::string_view cle) {
  if (!objet.is_object()) return false;
  const auto it = objet.find(cle);
  return it != objet.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::uint64_t> entier_non_negatif(const json& valeur) {
  if (valeur.is_number_unsigned()) return valeur.get<std::uint64_t>();
  if (valeur.is_number_integer() && valeur.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(valeur.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::uint64_t> membre_entier(const json& objet, std::string_view cle) {
  if (!objet.is_object()) return std::nullopt;
  const auto it = objet.find(cle);
  if (it == objet.end()) return std::nullopt;
  return entier_non_negatif(*it);
}

namespace {

// Entier signé d'un membre (0 quand il manque ou n'est pas un entier).
std::int64_t membre_ms(const json& objet, std::string_view cle, bool& present) {
  present = false;
  if (!objet.is_object()) return 0;
  const auto it = objet.find(cle);
  if (it == objet.end()) return 0;
  if (it->is_number_unsigned()) {
    present = true;
    const auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) {
    present = true;
    return it->get<std::int64_t>();
  }
  return 0;
}

} // namespace

bool meme_id(const json& fiche, std::string_view id) {
  if (!fiche.is_object()) return false;
  const auto it = fiche.find("id");
  return it != fiche.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

json vue_publique(json compte) {
  if (compte.is_object()) {
    compte.erase("sel_hex");
    compte.erase("pin_hash_hex");
    compte.erase("mot_de_passe_hash_hex");
  }
  return compte;
}

json* compte_par_identifiant(json& comptes, const std::string& identifiant_minuscule) {
  for (auto& c : comptes) {
    if (minuscules_unicode(texte(c, "identifiant")) == identifiant_minuscule) return &c;
  }
  return nullptr;
}

json* compte_par_id(json& comptes, std::string_view id) {
  for (auto& c : comptes) {
    if (c.is_object() && c.contains("id") && c["id"].is_string() && c["id"].get_ref<const std::string&>() == id) {
      return &c;
    }
  }
  return nullptr;
}

bool session_active(const json& fiche, std::int64_t maintenant) {
  if (est_vrai(fiche, "revoquee")) return false;
  bool present = false;
  const auto expire = membre_ms(fiche, "expire_le_ms", present);
  if (!(maintenant < expire)) return false;
  const auto activite = membre_ms(fiche, "derniere_activite_ms", present);
  return present && maintenant - activite <= INACTIVITE_MAX_MS;
}

namespace {

// La page du propriétaire révoque par "token" ; une session restaurée depuis le
// fichier n'a plus son jeton (seule l'empreinte est gardée sur disque) : elle
// est alors désignée par "sha256:" suivi de l'empreinte, qui n'ouvre aucune session.
json fiche_listee(const Session& session) {
  json fiche = session.fiche;
  if (texte(fiche, "token").empty()) fiche["token"] = "sha256:" + session.empreinte;
  return fiche;
}

} // namespace

void invalider_table(EtatServeur& etat, std::string_view table) {
  if (const auto it = etat.cache_tables.find(table); it != etat.cache_tables.end()) etat.cache_tables.erase(it);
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
// partagés tels quels, rien n'est recopié ; seule une table changée est réécrite.
const std::vector<http::MorceauPartage>& fragment_vue(EtatServeur& etat) {
  if (!etat.cache_fragment.empty()) return etat.cache_fragment;
  std::vector<http::MorceauPartage> morceaux;
  std::string liaison = "\"tables\":{";
  for (const auto& [nom, valeur] : etat.tables.items()) {
    auto& cache = etat.cache_tables[nom];
    if (!cache) cache = texte_partage(valeur);
    liaison += vers_texte(json(nom));
    liaison += ':';
    morceaux.push_back(std::make_shared<const http::Morceau>(std::exchange(liaison, std::string(","))));
    morceaux.push_back(cache);
  }
  if (!etat.cache_tombstones) etat.cache_tombstones = texte_partage(etat.tombstones);
  morceaux.push_back(
      std::make_shared<const http::Morceau>(morceaux.empty() ? "\"tables\":{},\"tombstones\":" : "},\"tombstones\":"));
  morceaux.push_back(etat.cache_tombstones);
  etat.cache_fragment = std::move(morceaux);
  return etat.cache_fragment;
}

namespace {

void appliquer_entree_file(json& tables, const json& entree) {
  const auto& table = texte(entree, "table");
  if (table.empty() || !tables.is_object()) return;
  auto& liste = tables[table];
  if (liste.is_null()) liste = json::array();
  if (!liste.is_array()) return;
  const auto& type = texte(entree, "type");
  if (type == "upsert") {
    const auto it_fiche = entree.find("record");
    if (it_fiche == entree.end()) return;
    const auto& id = texte(*it_fiche, "id");
    const auto trouve = std::find_if(liste.begin(), liste.end(), [&](const json& f) { return meme_id(f, id); });
    if (trouve != liste.end()) {
      *trouve = *it_fiche;
    } else {
      liste.push_back(*it_fiche);
    }
  } else if (type == "delete") {
    const auto& id = texte(entree, "id");
    liste.erase(std::remove_if(liste.begin(), liste.end(), [&](const json& f) { return meme_id(f, id); }), liste.end());
  }
}

} // namespace

void retirer_tombstones(EtatServeur& etat, std::string_view table, std::string_view id) {
  auto& liste = etat.tombstones;
  if (!liste.is_array()) return;
  const auto avant = liste.size();
  liste.erase(std::remove_if(liste.begin(), liste.end(),
                             [&](const json& t) { return texte(t, "table") == table && texte(t, "id") == id; }),
              liste.end());
  if (liste.size() != avant) invalider_tombstones(etat);
}

std::string vers_texte(const json& valeur) { return valeur.dump(-1, ' ', false, json::error_handler_t::replace); }

bool imbrication_excessive(std::string_view texte_json, std::size_t maximum) {
  std::size_t profondeur = 0;
  bool dans_texte = false;
  for (std::size_t i = 0; i < texte_json.size(); ++i) {
    const char c = texte_json[i];
    if (dans_texte) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        dans_texte = false;
      }
    } else if (c == '"') {
      dans_texte = true;
    } else if (c == '[' || c == '{') {
      if (++profondeur > maximum) return true;
    } else if ((c == ']' || c == '}') && profondeur > 0) {
      --profondeur;
    }
  }
  return false;
}

std::optional<json> analyser_json(std::string_view texte_json) {
  // Une imbrication démesurée ferait déborder la pile à la copie ou à l'écriture.
  if (imbrication_excessive(texte_json, PROFONDEUR_JSON_MAX)) return std::nullopt;
  json valeur = json::parse(texte_json.begin(), texte_json.end(), nullptr, false);
  if (valeur.is_discarded()) return std::nullopt;
  return valeur;
}

json analyser_corps(std::string_view corps) {
  auto valeur = analyser_json(corps);
  return valeur ? std::move(*valeur) : json::object();
}

std::int64_t Limiteur::attente_ms(const std::string& cle, std::int64_t maintenant) const {
  const auto it = comptes_.find(cle);
  if (it == comptes_.end() || it->second.bloque_jusqua_ms <= maintenant) return 0;
  return it->second.bloque_jusqua_ms - maintenant;
}

void Limiteur::echec(const std::string& cle, std::int64_t maintenant) {
  constexpr std::int64_t quinze_minutes = 900000;
  if (comptes_.size() >= 10000) {
    // Borne la mémoire : les entrées anciennes partent d'abord ; si cela ne suffit
    // pas, toutes celles qui ne bloquent rien en ce moment. Les blocages restent.
    for (auto it = comptes_.begin(); it != comptes_.end();) {
      const bool oublie =
          it->second.bloque_jusqua_ms <= maintenant && maintenant - it->second.dernier_ms > quinze_minutes;
      it = oublie ? comptes_.erase(it) : std::next(it);
    }
    if (comptes_.size() >= 10000) {
      for (auto it = comptes_.begin(); it != comptes_.end();) {
        it = it->second.bloque_jusqua_ms <= maintenant ? comptes_.erase(it) : std::next(it);
      }
    }
  }
  auto& compte = comptes_[cle];
  compte.echecs += 1;
  compte.dernier_ms = maintenant;
  if (compte.echecs >= 5) {
    const int doublements = compte.echecs - 5;
    const std::int64_t duree =
        doublements >= 5 ? quinze_minutes : std::min<std::int64_t>(30000LL << doublements, quinze_minutes);
    compte.bloque_jusqua_ms = maintenant + duree;
  }
}

void Limiteur::succes(const std::string& cle) { comptes_.erase(cle); }

double Seaux::jetons_a(const Seau& seau, std::int64_t maintenant) const {
  const auto ecoule = static_cast<double>(std::max<std::int64_t>(0, maintenant - seau.dernier_ms));
  return std::min(rafale_, seau.jetons + ecoule * par_ms_);
}

std::int64_t Seaux::attente_ms(const std::string& cle, std::int64_t maintenant) const {
  const auto it = seaux_.find(cle);
  const double jetons = it == seaux_.end() ? rafale_ : jetons_a(it->second, maintenant);
  if (jetons >= 1) return 0;
  return std::max<std::int64_t>(1, static_cast<std::int64_t>((1 - jetons) / par_ms_) + 1);
}

std::int64_t Seaux::prendre(const std::string& cle, std::int64_t maintenant) {
  auto it = seaux_.find(cle);
  if (it == seaux_.end()) {
    if (seaux_.size() >= http::SEAUX_MAX) {
      std::erase_if(seaux_, [&](const auto& e) { return jetons_a(e.second, maintenant) >= rafale_; });
      if (seaux_.size() >= http::SEAUX_MAX) seaux_.clear();
    }
    it = seaux_.emplace(cle, Seau{rafale_, maintenant}).first;
  }
  auto& seau = it->second;
  seau.jetons = jetons_a(seau, maintenant);
  seau.dernier_ms = std::max(seau.dernier_ms, maintenant);
  if (seau.jetons < 1) return std::max<std::int64_t>(1, static_cast<std::int64_t>((1 - seau.jetons) / par_ms_) + 1);
  seau.jetons -= 1;
  return 0;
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

SnapshotPrepare preparer_snapshot(json valeur) {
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
    p.tables = std::move(*it);
    for (const auto& [nom, liste] : p.tables->items()) {
      p.tables_serialisees[nom] = texte_partage(liste);
    }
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
    std::swap(etat.cache_tables, p.tables_serialisees);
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

SnapshotPrepare preparer_partiel(json valeur) {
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
        p.tables_serialisees[nom] = texte_partage(liste);
        p.tables_nommees[nom] = std::move(liste);
      }
    }
  }
  return p;
}

namespace {

constexpr std::size_t FICHES_CHERCHEES_UNE_A_UNE = 2;

// Ajoute ou remplace la fiche de cet `id` (la première trouvée) ; vrai quand la table change.
bool poser_fiche(json& liste, std::string_view id, const json& fiche) {
  const auto trouve = std::find_if(liste.begin(), liste.end(), [&](const json& f) { return meme_id(f, id); });
  if (trouve == liste.end()) {
    liste.push_back(fiche);
    return true;
  }
  if (*trouve == fiche) return false;
  *trouve = fiche;
  return true;
}

bool retirer_fiche(json& liste, std::string_view id) {
  const auto avant = liste.size();
  liste.erase(std::remove_if(liste.begin(), liste.end(), [&](const json& f) { return meme_id(f, id); }), liste.end());
  return liste.size() != avant;
}

// Fiches nommées, table par table, en un seul passage sur la table au-delà de quelques fiches.
// Une fiche qu'une mutation en attente (pas encore tirée) touche prend l'état que lui donne la
// dernière de ces mutations, comme si la file était rejouée par-dessus : le changement du
// collaborateur reste visible jusqu'au tirage. Comme pour la file, une fiche posée remplace la
// première de même `id`, ou s'ajoute à la fin ; un retrait enlève toutes celles de cet `id`.
bool appliquer_fiches(EtatServeur& etat, SnapshotPrepare& p) {
  bool change = false;
  for (auto& [nom, f] : p.fiches) {
    auto& liste = etat.tables[nom];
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
    bool table_changee = false;
    if (voulu.size() <= FICHES_CHERCHEES_UNE_A_UNE) {
      // Quelques fiches (un enregistrement) : une recherche chacune, moins coûteuse qu'un passage
      // qui consulte la carte pour chaque fiche de la table.
      const auto une = [&](std::string_view id) {
        const json* cible = voulu.at(id);
        table_changee = (cible != nullptr ? poser_fiche(liste, id, *cible) : retirer_fiche(liste, id)) || table_changee;
      };
      for (const auto& fiche : f.posees) une(texte(fiche, "id"));
      for (const auto& id : f.retirees) une(id);
      if (table_changee) {
        invalider_table(etat, nom);
        change = true;
      }
      continue;
    }
    bool a_retirer = false;
    std::unordered_set<std::string_view> trouvees;
    for (auto& fiche : liste) {
      const auto& id = texte(fiche, "id");
      if (id.empty()) continue;
      const auto it = voulu.find(id);
      if (it == voulu.end()) continue;
      if (it->second == nullptr) {
        a_retirer = true;
      } else if (trouvees.insert(it->first).second && fiche != *it->second) {
        fiche = *it->second;
        table_changee = true;
      }
    }
    if (a_retirer) {
      liste.erase(std::remove_if(liste.begin(), liste.end(),
                                 [&](const json& fiche) {
                                   const auto it = voulu.find(texte(fiche, "id"));
                                   return it != voulu.end() && it->second == nullptr;
                                 }),
                  liste.end());
      table_changee = true;
    }
    // Les fiches nouvelles, dans l'ordre où elles sont nommées.
    const auto ajouter = [&](std::string_view id) {
      const auto it = voulu.find(id);
      if (it != voulu.end() && it->second != nullptr && trouvees.insert(it->first).second) {
        liste.push_back(*it->second);
        table_changee = true;
      }
    };
    for (const auto& fiche : f.posees) ajouter(texte(fiche, "id"));
    for (const auto& id : f.retirees) ajouter(id);
    if (table_changee) {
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
    const bool publiee = nommee != p.tables_nommees.end() ? nommee->second.has_value()
                                                          : etat.tables.contains(nom) && etat.tables[nom].is_array();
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
    // Comparaison sur le texte déjà prêt quand la vue de cette table est à jour.
    const auto cache = etat.cache_tables.find(nom);
    const auto& nouveau_texte = p.tables_serialisees[nom];
    const bool identique = actuelle != etat.tables.end() && (cache != etat.cache_tables.end() && cache->second
                                                                 ? cache->second->texte() == nouveau_texte->texte()
                                                                 : *actuelle == *liste);
    if (identique) continue;
    etat.tables[nom] = std::move(*liste);
    etat.cache_tables[nom] = nouveau_texte;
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

json sessions_actives(const EtatServeur& etat, std::int64_t maintenant) {
  json liste = json::array();
  for (const auto& s : etat.sessions) {
    if (session_active(s.fiche, maintenant)) liste.push_back(fiche_listee(s));
  }
  return liste;
}

json statut_serveur(const EtatServeur& etat, bool actif, std::int64_t maintenant) {
  return json{{"actif", actif},
              {"ip", etat.ip},
              {"port", etat.port},
              {"url_base", actif ? "http://" + etat.ip + ":" + std::to_string(etat.port) : std::string()},
              {"sessions", sessions_actives(etat, maintenant)},
              {"revision", etat.revision}};
}

namespace {

// Verrou des fichiers d'état (écritures complètes, mise de côté et effacement du journal) et, par
// fichier, numéro de la dernière écriture complète et de celle qui a mis le journal de côté.
std::mutex& verrou_disque() {
  static std::mutex verrou;
  return verrou;
}
std::map<std::filesystem::path, std::uint64_t>& derniers_ecrits() {
  static std::map<std::filesystem::path, std::uint64_t> derniers;
  return derniers;
}
std::map<std::filesystem::path, std::uint64_t>& mises_de_cote() {
  static std::map<std::filesystem::path, std::uint64_t> numeros;
  return numeros;
}

std::filesystem::path journal_de_cote(const std::filesystem::path& journal) {
  auto ancien = journal;
  ancien += ".ancien";
  return ancien;
}

} // namespace

std::optional<std::filesystem::path> chemin_journal_etat(const EtatServeur& etat) {
  auto chemin = chemin_fichier_etat(etat);
  if (!chemin) return std::nullopt;
  chemin->replace_extension(".log");
  return chemin;
}

// Une ligne JSON numérotée au bout du journal, poussée sur le disque. Au-delà des bornes du
// journal, l'état entier sera réécrit (et le journal mis de côté puis effacé).
bool ajouter_au_journal(EtatServeur& etat, json ligne) {
  const auto chemin = chemin_journal_etat(etat);
  if (!chemin) return true; // sans dossier de base, rien n'est jamais gardé sur disque
  ligne["n"] = etat.journal_numero + 1;
  auto texte_ligne = vers_texte(ligne);
  texte_ligne += '\n';
  std::error_code ec;
  std::filesystem::create_directories(chemin->parent_path(), ec);
  if (ec) return false;
  const bool nouveau = !std::filesystem::exists(*chemin, ec);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> flux(std::fopen(chemin->string().c_str(), "ab"), &std::fclose);
  if (!flux) return false;
  if (nouveau) {
    std::filesystem::permissions(*chemin, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  }
  const bool ok = std::fwrite(texte_ligne.data(), 1, texte_ligne.size(), flux.get()) == texte_ligne.size() &&
                  std::fflush(flux.get()) == 0 && plateforme::synchroniser_sur_disque(flux.get());
  if (!ok) return false;
  etat.journal_numero += 1;
  etat.journal_lignes += 1;
  etat.journal_octets += texte_ligne.size();
  if (etat.journal_lignes >= http::JOURNAL_MAX_LIGNES || etat.journal_octets >= http::JOURNAL_MAX_OCTETS) {
    etat.fichier_a_ecrire = true;
  }
  return true;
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

void revoquer_session(EtatServeur& etat, std::string_view jeton) {
  if (jeton.empty()) return;
  const auto empreinte = sha256_hex(jeton);
  for (auto& s : etat.sessions) {
    if ((egal_temps_constant(empreinte, s.empreinte) || egal_temps_constant(jeton, "sha256:" + s.empreinte)) &&
        !est_vrai(s.fiche, "revoquee")) {
      s.fiche["revoquee"] = true;
      etat.fichier_a_ecrire = true;
    }
  }
}

Reponse reponse_json(int statut, const json& objet) {
  return reponse_texte(statut, "application/json; charset=utf-8", vers_texte(objet));
}

Reponse refus(int statut, std::string_view erreur) {
  return reponse_json(statut, json{{"ok", false}, {"erreur", erreur}});
}

Validation valider_session(EtatServeur& etat, std::string_view jeton, std::int64_t maintenant) {
  Validation v;
  if (jeton.empty()) {
    v.erreur = "Jeton de session manquant.";
    return v;
  }
  const auto empreinte = sha256_hex(jeton);
  Session* session = nullptr;
  std::size_t position = 0;
  for (std::size_t i = 0; i < etat.sessions.size(); ++i) {
    if (egal_temps_constant(empreinte, etat.sessions[i].empreinte)) {
      session = &etat.sessions[i];
      position = i;
      break;
    }
  }
  if (session == nullptr) {
    v.erreur = "Session inconnue ou expirée.";
    return v;
  }
  auto& fiche = session->fiche;
  if (est_vrai(fiche, "revoquee")) {
    v.erreur = "Session révoquée par le Propriétaire.";
    return v;
  }
  bool present = false;
  const auto expire = membre_ms(fiche, "expire_le_ms", present);
  if (maintenant > expire) {
    fiche["revoquee"] = true;
    v.erreur = "Session expirée (durée maximale de 24 heures atteinte).";
    return v;
  }
  const auto activite = membre_ms(fiche, "derniere_activite_ms", present);
  const std::int64_t inactivite = present ? std::max<std::int64_t>(0, maintenant - activite) : maintenant;
  if (inactivite > INACTIVITE_MAX_MS) {
    fiche["revoquee"] = true;
    v.erreur = "Session expirée après 5 minutes d'inactivité.";
    return v;
  }
  const json* compte = compte_par_id(etat.comptes, texte(fiche, "compte_id"));
  if (compte == nullptr) {
    v.erreur = "Compte collaborateur introuvable.";
    return v;
  }
  if (!est_vrai(*compte, "actif")) {
    fiche["revoquee"] = true;
    v.erreur = "Ce compte a été révoqué par le Propriétaire.";
    return v;
  }
  fiche["derniere_activite_ms"] = maintenant;
  v.position = position;
  v.compte = *compte;
  return v;
}

std::optional<std::filesystem::path> chemin_fichier_etat(const EtatServeur& etat) {
  std::filesystem::path base;
  if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && *local != '\0') {
    base = local;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    base = xdg;
  } else if (const char* maison = std::getenv("HOME"); maison != nullptr && *maison != '\0') {
    base = std::filesystem::path(maison) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / "KALDRA" / nettoyer_nom(etat.identifiant_paquet, "com.kaldra.app") / "wifi_state.json";
}

void elaguer_sessions(EtatServeur& etat, std::int64_t maintenant) {
  std::erase_if(etat.sessions, [&](const Session& s) {
    bool present = false;
    const auto activite = membre_ms(s.fiche, "derniere_activite_ms", present);
    return !session_active(s.fiche, maintenant) && maintenant - activite > RETENUE_SESSION_FINIE_MS;
  });
}

namespace {

// Remises non acquittées puis acceptées non remises, dans l'ordre d'acceptation.
json file_en_attente(const EtatServeur& etat) {
  json file = etat.file_remise;
  for (const auto& m : etat.file_mutations) file.push_back(m);
  return file;
}

} // namespace

std::optional<EcritureEtat> prendre_ecriture(EtatServeur& etat, std::int64_t maintenant) {
  if (!etat.fichier_a_ecrire) return std::nullopt;
  etat.fichier_a_ecrire = false;
  elaguer_sessions(etat, maintenant);
  const auto chemin = chemin_fichier_etat(etat);
  if (!chemin) return std::nullopt;
  json sessions = json::array();
  for (const auto& s : etat.sessions) {
    json fiche = s.fiche;
    fiche.erase("token"); // jamais en clair sur disque
    fiche["token_sha256"] = s.empreinte;
    sessions.push_back(std::move(fiche));
  }
  static std::atomic<std::uint64_t> numeros{0};
  const auto numero = ++numeros;
  // L'état entier dit tout jusqu'à la ligne `journal_jusqua` : le journal est mis de côté ici
  // (verrou tenu, aucune ligne ne s'y ajoute entre-temps) et effacé une fois cet état écrit.
  auto journal = *chemin;
  journal.replace_extension(".log");
  const auto ancien = journal_de_cote(journal);
  {
    const std::lock_guard<std::mutex> garde(verrou_disque());
    std::error_code ec;
    if (std::filesystem::exists(journal, ec) && !std::filesystem::exists(ancien, ec)) {
      std::filesystem::rename(journal, ancien, ec);
      if (!ec) mises_de_cote()[*chemin] = numero;
    }
  }
  etat.journal_lignes = 0;
  etat.journal_octets = 0;
  return EcritureEtat{
      *chemin,
      vers_texte(json{{"sessions", std::move(sessions)},
                      {"applied_op_uuids", etat.applied_op_uuids},
                      {"revision", etat.revision},
                      {"journal_jusqua", etat.journal_numero},
                      // Acceptées, pas encore tirées : sans elles, une coupure de l'hôte perdrait des
                      // mutations déjà confirmées au collaborateur (et refusées ensuite comme répétées).
                      {"mutations_en_attente", file_en_attente(etat)}}),
      numero, ancien};
}

bool ecrire_sur_disque(const EcritureEtat& ecriture) {
  const std::lock_guard<std::mutex> garde(verrou_disque());
  auto& dernier = derniers_ecrits()[ecriture.chemin];
  // Cet état, ou un plus récent, couvre le journal mis de côté au plus tard par cette écriture.
  const auto effacer_journal_ancien = [&] {
    const auto it = mises_de_cote().find(ecriture.chemin);
    if (it == mises_de_cote().end() || ecriture.numero < it->second || ecriture.journal_ancien.empty()) return;
    std::error_code ec;
    std::filesystem::remove(ecriture.journal_ancien, ec);
    mises_de_cote().erase(it);
  };
  if (ecriture.numero <= dernier) { // une écriture plus récente est déjà passée
    effacer_journal_ancien();
    return true;
  }
  std::error_code ec;
  std::filesystem::create_directories(ecriture.chemin.parent_path(), ec);
  if (ec) return false;
  // Écrit entier ou pas du tout : fichier voisin, puis renommage.
  auto temporaire = ecriture.chemin;
  temporaire += ".tmp";
  bool ok = false;
  {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> flux(std::fopen(temporaire.string().c_str(), "wb"),
                                                               &std::fclose);
    if (flux) {
      // Sessions (empreintes) : lisible du seul utilisateur.
      std::filesystem::permissions(temporaire, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                   ec);
      ok = std::fwrite(ecriture.contenu.data(), 1, ecriture.contenu.size(), flux.get()) == ecriture.contenu.size() &&
           std::fflush(flux.get()) == 0 && plateforme::synchroniser_sur_disque(flux.get());
    }
  }
  if (ok) std::filesystem::rename(temporaire, ecriture.chemin, ec);
  if (!ok || ec) {
    std::filesystem::remove(temporaire, ec);
    return false;
  }
  dernier = ecriture.numero;
  effacer_journal_ancien();
  return true;
}

bool ecrire_etat_anticipe(EtatServeur& etat, std::int64_t, const std::string& op_uuid, const json& entree) {
  // Une ligne par mutation : le coût ne suit plus la taille de l'état (la file, les sessions).
  return ajouter_au_journal(etat, {{"op_uuid", op_uuid}, {"revision", etat.revision + 1}, {"entree", entree}});
}

void ecrire_fichier_etat(EtatServeur& etat, std::int64_t maintenant) {
  etat.fichier_a_ecrire = true;
  if (auto ecriture = prendre_ecriture(etat, maintenant)) ecrire_sur_disque(*ecriture);
}

namespace {

// Lignes du journal mis de côté puis du journal courant, au-delà de `journal_jusqua` de l'état
// lu, repliées dans cet état : mutations ajoutées à la file et aux opérations appliquées,
// acquittées retirées. Une ligne illisible (coupure au milieu d'un ajout) est ignorée.
void replier_journal(json& valeur, const std::filesystem::path& chemin, EtatServeur& etat) {
  auto journal = chemin;
  journal.replace_extension(".log");
  std::uint64_t dernier = 0;
  if (const auto it = valeur.find("journal_jusqua"); it != valeur.end()) dernier = entier_non_negatif(*it).value_or(0);
  etat.journal_numero = std::max(etat.journal_numero, dernier);
  for (const auto& fichier : {journal_de_cote(journal), journal}) {
    std::ifstream entree(fichier, std::ios::binary);
    std::string ligne;
    while (entree && std::getline(entree, ligne)) {
      const auto lue = analyser_json(ligne);
      if (!lue || !lue->is_object()) continue;
      const auto n = membre_entier(*lue, "n").value_or(0);
      if (n <= dernier) continue;
      dernier = n;
      etat.journal_numero = std::max(etat.journal_numero, n);
      if (const auto it = lue->find("entree"); it != lue->end() && it->is_object()) {
        auto& file = valeur["mutations_en_attente"];
        if (!file.is_array()) file = json::array();
        file.push_back(*it);
        auto& ops = valeur["applied_op_uuids"];
        if (!ops.is_array()) ops = json::array();
        ops.push_back(texte(*lue, "op_uuid"));
        if (const auto r = membre_entier(*lue, "revision")) {
          valeur["revision"] = std::max(*r, membre_entier(valeur, "revision").value_or(0));
        }
      } else if (const auto ac = lue->find("acquittees"); ac != lue->end() && ac->is_array()) {
        std::unordered_set<std::string> faites;
        for (const auto& op : *ac) {
          if (op.is_string()) faites.insert(op.get<std::string>());
        }
        auto& file = valeur["mutations_en_attente"];
        if (file.is_array()) {
          file.erase(std::remove_if(file.begin(), file.end(),
                                    [&](const json& m) { return faites.count(texte(m, "op_uuid")) != 0; }),
                     file.end());
        }
        // Retirées de la mémoire aussi (remises puis acquittées avant un redémarrage du serveur).
      }
    }
  }
}

} // namespace

void restaurer_fichier_etat(EtatServeur& etat, std::int64_t maintenant) {
  const auto chemin = chemin_fichier_etat(etat);
  if (!chemin) return;
  std::optional<json> valeur;
  {
    std::ifstream entree(*chemin, std::ios::binary);
    std::stringstream tampon;
    if (entree) tampon << entree.rdbuf();
    valeur = analyser_json(tampon.str());
  }
  if (!valeur || !valeur->is_object()) valeur = json::object();
  replier_journal(*valeur, *chemin, etat);
  if (valeur->empty()) return;
  // Un arrêt garde tout en mémoire, et la mémoire fait foi : une session déjà
  // connue garde sa fiche (activité récente, marques, jeton en clair) au lieu de
  // la copie du fichier, plus ancienne ; le fichier n'apporte que ce qui manque.
  const auto gardee = [&](const json& fiche) {
    bool present = false;
    return !est_vrai(fiche, "revoquee") && membre_ms(fiche, "expire_le_ms", present) > maintenant;
  };
  if (const auto it = valeur->find("sessions"); it != valeur->end() && it->is_array()) {
    std::vector<Session> sessions;
    for (const auto& fiche : *it) {
      const auto& empreinte = texte(fiche, "token_sha256");
      if (!gardee(fiche) || empreinte.size() != 64 ||
          empreinte.find_first_not_of("0123456789abcdef") != std::string::npos) {
        continue;
      }
      const bool connue = std::any_of(etat.sessions.begin(), etat.sessions.end(),
                                      [&](const Session& s) { return s.empreinte == empreinte; });
      if (connue) continue;
      Session s;
      s.empreinte = empreinte;
      s.fiche = fiche;
      s.fiche.erase("token_sha256");
      s.fiche["token"] = "";
      sessions.push_back(std::move(s));
    }
    for (auto& s : etat.sessions) {
      if (gardee(s.fiche)) sessions.push_back(std::move(s));
    }
    etat.sessions = std::move(sessions);
  }
  if (const auto it = valeur->find("applied_op_uuids"); it != valeur->end() && it->is_array()) {
    // Les identifiants du fichier d'abord (plus anciens), puis ceux de la mémoire :
    // une opération appliquée depuis la dernière écriture réussie reste refusée au rejeu.
    const std::unordered_set<std::string_view> en_memoire(etat.applied_op_uuids.begin(), etat.applied_op_uuids.end());
    std::vector<std::string> ids;
    for (const auto& id : *it) {
      if (id.is_string() && en_memoire.count(id.get_ref<const std::string&>()) == 0) {
        ids.push_back(id.get<std::string>());
      }
    }
    ids.insert(ids.end(), std::make_move_iterator(etat.applied_op_uuids.begin()),
               std::make_move_iterator(etat.applied_op_uuids.end()));
    etat.applied_op_uuids = std::move(ids);
  }
  if (const auto it = valeur->find("revision"); it != valeur->end()) {
    if (const auto r = entier_non_negatif(*it)) etat.revision = std::max(etat.revision, *r);
  }
  if (const auto it = valeur->find("mutations_en_attente"); it != valeur->end() && it->is_array()) {
    // Celles du fichier d'abord (plus anciennes), sauf celles que la mémoire tient encore ;
    // reposées sur les tables de l'instantané, comme la file d'un instantané republié.
    std::unordered_set<std::string> en_memoire;
    for (const auto& m : etat.file_remise) en_memoire.insert(texte(m, "op_uuid"));
    for (const auto& m : etat.file_mutations) en_memoire.insert(texte(m, "op_uuid"));
    json file = json::array();
    for (const auto& m : *it) {
      if (!m.is_object() || texte(m, "op_uuid").empty() || en_memoire.count(texte(m, "op_uuid")) != 0) continue;
      appliquer_entree_file(etat.tables, m);
      invalider_table(etat, texte(m, "table"));
      const auto taille = vers_texte(m).size();
      if (etat.taille_en_attente.emplace(texte(m, "op_uuid"), taille).second) etat.octets_en_attente += taille;
      file.push_back(m);
    }
    for (auto& m : etat.file_mutations) file.push_back(std::move(m));
    etat.file_mutations = std::move(file);
  }
}

} // namespace kaldra::wifi

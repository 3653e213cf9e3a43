#include "wifi/etat.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "wifi/outils.hpp"

namespace kaldra::wifi {

namespace {

const std::string& texte_vide() {
  static const std::string vide;
  return vide;
}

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

std::string message_attente(std::int64_t attente_ms) {
  const auto secondes = (attente_ms + 999) / 1000;
  return "Trop de tentatives. Réessayez dans " + std::to_string(secondes) + " secondes.";
}

bool session_active(const json& fiche, std::int64_t maintenant) {
  if (est_vrai(fiche, "revoquee")) return false;
  bool present = false;
  const auto expire = membre_ms(fiche, "expire_le_ms", present);
  if (!(maintenant < expire)) return false;
  const auto activite = membre_ms(fiche, "derniere_activite_ms", present);
  return present && maintenant - activite <= INACTIVITE_MAX_MS;
}

// La page du propriétaire révoque par "token" ; une session restaurée depuis le
// fichier n'a plus son jeton (seule l'empreinte est gardée sur disque) : elle
// est alors désignée par "sha256:" suivi de l'empreinte, qui n'ouvre aucune session.
json fiche_listee(const Session& session) {
  json fiche = session.fiche;
  if (texte(fiche, "token").empty()) fiche["token"] = "sha256:" + session.empreinte;
  return fiche;
}

void invalider_table(EtatServeur& etat, std::string_view table) {
  if (const auto it = etat.cache_tables.find(table); it != etat.cache_tables.end()) etat.cache_tables.erase(it);
  etat.cache_fragment.clear();
}

void invalider_tombstones(EtatServeur& etat) {
  etat.cache_tombstones.reset();
  etat.cache_fragment.clear();
}

// Texte JSON partagé, sans la réserve laissée par sa construction.
std::shared_ptr<const std::string> texte_partage(const json& valeur) {
  auto texte = vers_texte(valeur);
  texte.shrink_to_fit();
  return std::make_shared<const std::string>(std::move(texte));
}

// Morceaux de la vue "tables" + "tombstones" : les textes par table sont
// partagés tels quels, rien n'est recopié ; seule une table changée est réécrite.
const std::vector<std::shared_ptr<const std::string>>& fragment_vue(EtatServeur& etat) {
  if (!etat.cache_fragment.empty()) return etat.cache_fragment;
  std::vector<std::shared_ptr<const std::string>> morceaux;
  std::string liaison = "\"tables\":{";
  for (const auto& [nom, valeur] : etat.tables.items()) {
    auto& cache = etat.cache_tables[nom];
    if (!cache) cache = texte_partage(valeur);
    liaison += vers_texte(json(nom));
    liaison += ':';
    morceaux.push_back(std::make_shared<const std::string>(std::exchange(liaison, std::string(","))));
    morceaux.push_back(cache);
  }
  if (!etat.cache_tombstones) etat.cache_tombstones = texte_partage(etat.tombstones);
  morceaux.push_back(
      std::make_shared<const std::string>(morceaux.empty() ? "\"tables\":{},\"tombstones\":" : "},\"tombstones\":"));
  morceaux.push_back(etat.cache_tombstones);
  etat.cache_fragment = std::move(morceaux);
  return etat.cache_fragment;
}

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

void retirer_tombstones(EtatServeur& etat, std::string_view table, std::string_view id) {
  auto& liste = etat.tombstones;
  if (!liste.is_array()) return;
  const auto avant = liste.size();
  liste.erase(std::remove_if(liste.begin(), liste.end(),
                             [&](const json& t) { return texte(t, "table") == table && texte(t, "id") == id; }),
              liste.end());
  if (liste.size() != avant) invalider_tombstones(etat);
}

} // namespace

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

void appliquer_snapshot(EtatServeur& etat, SnapshotPrepare& p) {
  // Échanges seulement : les anciennes valeurs repartent dans `p`.
  if (p.app_nom) std::swap(etat.app_nom, *p.app_nom);
  if (p.app_version) std::swap(etat.app_version, *p.app_version);
  if (p.identifiant_paquet) std::swap(etat.identifiant_paquet, *p.identifiant_paquet);
  if (p.structure) std::swap(etat.structure, *p.structure);
  if (!etat.comptes_modifies && p.comptes) {
    std::swap(etat.comptes, *p.comptes);
    bool revoquees = false;
    for (auto& session : etat.sessions) {
      const json* compte = compte_par_id(etat.comptes, texte(session.fiche, "compte_id"));
      if ((compte == nullptr || !est_vrai(*compte, "actif")) && !est_vrai(session.fiche, "revoquee")) {
        session.fiche["revoquee"] = true;
        revoquees = true;
      }
    }
    // Une session révoquée ne revit jamais : la marque doit survivre à un
    // redémarrage de l'hôte, même si le compte est réactivé ensuite (cas rare).
    if (revoquees) ecrire_fichier_etat(etat);
  }
  if (!etat.invitations_modifies && p.invitations) std::swap(etat.invitations, *p.invitations);
  if (p.tables) {
    std::swap(etat.tables, *p.tables);
    std::swap(etat.cache_tables, p.tables_serialisees);
    etat.cache_fragment.clear();
    for (const auto& entree : etat.file_mutations) {
      appliquer_entree_file(etat.tables, entree);
      invalider_table(etat, texte(entree, "table"));
    }
  }
  if (p.tombstones) {
    std::swap(etat.tombstones, *p.tombstones);
    std::swap(etat.cache_tombstones, p.tombstones_serialises);
    etat.cache_fragment.clear();
  }
  etat.revision += 1;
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

std::string tirer_mutations(EtatServeur& etat, std::int64_t maintenant) {
  json resultat = json::object();
  resultat["mutations"] = std::exchange(etat.file_mutations, json::array());
  resultat["comptes_maj"] = etat.comptes_modifies ? etat.comptes : json(nullptr);
  resultat["invitations_maj"] = etat.invitations_modifies ? etat.invitations : json(nullptr);
  etat.comptes_modifies = false;
  etat.invitations_modifies = false;
  resultat["sessions"] = sessions_actives(etat, maintenant);
  resultat["revision"] = etat.revision;
  return vers_texte(resultat);
}

void revoquer_session(EtatServeur& etat, std::string_view jeton) {
  if (jeton.empty()) return;
  const auto empreinte = sha256_hex(jeton);
  for (auto& s : etat.sessions) {
    if (egal_temps_constant(empreinte, s.empreinte) || egal_temps_constant(jeton, "sha256:" + s.empreinte)) {
      s.fiche["revoquee"] = true;
    }
  }
  ecrire_fichier_etat(etat);
}

Reponse reponse_json(int statut, const json& objet) {
  return reponse_texte(statut, "application/json; charset=utf-8", vers_texte(objet));
}

Reponse refus(int statut, std::string_view erreur) {
  return reponse_json(statut, json{{"ok", false}, {"erreur", erreur}});
}

Reponse route_info(const EtatServeur& etat) {
  const auto& nom = texte(etat.structure, "nomOrganisme");
  const json corps = {
      {"mode_principal", true},
      {"app_nom", etat.app_nom},
      {"app_version", etat.app_version},
      {"structure_nom", etat.structure.contains("nomOrganisme") && etat.structure["nomOrganisme"].is_string()
                            ? nom
                            : std::string("Mon Entreprise")},
      {"revision", etat.revision}};
  return reponse_json(200, corps);
}

Reponse route_salt(EtatServeur& etat, std::string_view requete) {
  const auto identifiant = minuscules_unicode(rogner(parametre_requete(requete, "identifiant")));
  const json* compte = compte_par_identifiant(etat.comptes, identifiant);
  if (compte == nullptr) return refus(404, "Identifiant collaborateur introuvable sur l'appareil maître.");
  if (!est_vrai(*compte, "actif")) return refus(403, "Ce compte a été révoqué par le Propriétaire.");
  return reponse_json(200, {{"ok", true},
                            {"sel_hex", texte(*compte, "sel_hex")},
                            {"a_mot_de_passe", !texte(*compte, "mot_de_passe_hash_hex").empty()},
                            {"premier_acces", est_vrai(*compte, "premier_acces")}});
}

Reponse route_rejoindre(EtatServeur& etat, const json& corps, const std::string& adresse, std::int64_t maintenant) {
  const std::string cle = "ip:" + adresse;
  if (const auto attente = etat.limiteur.attente_ms(cle, maintenant); attente > 0) {
    return refus(429, message_attente(attente));
  }
  const auto code = rogner(texte(corps, "code"));
  json* invitation = nullptr;
  for (auto& inv : etat.invitations) {
    if (inv.is_object() && inv.contains("code") && inv["code"].is_string() &&
        inv["code"].get_ref<const std::string&>() == code) {
      invitation = &inv;
      break;
    }
  }
  if (invitation == nullptr) {
    etat.limiteur.echec(cle, maintenant);
    return refus(404, "Code d'invitation introuvable sur l'appareil maître.");
  }
  const auto& statut = texte(*invitation, "statut");
  if (statut == "consommee") return refus(400, "Cette invitation a déjà été utilisée.");
  if (statut == "annulee") return refus(400, "Cette invitation a été annulée.");
  const auto expire = membre_entier(*invitation, "expire_le_ms");
  if (expire && *expire != 0 && static_cast<std::int64_t>(std::min<std::uint64_t>(*expire, INT64_MAX)) < maintenant) {
    (*invitation)["statut"] = "expiree";
    etat.invitations_modifies = true;
    return refus(400, "Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire.");
  }
  const auto& collaborateur_id = texte(*invitation, "collaborateur_id");
  const auto identifiant_invite = minuscules_unicode(texte(*invitation, "identifiant"));
  json* compte = nullptr;
  for (auto& c : etat.comptes) {
    const bool par_id = !collaborateur_id.empty() && texte(c, "id") == collaborateur_id;
    const bool par_identifiant =
        !identifiant_invite.empty() && minuscules_unicode(texte(c, "identifiant")) == identifiant_invite;
    if (par_id || par_identifiant) {
      compte = &c;
      break;
    }
  }
  if (compte == nullptr) return refus(404, "Compte collaborateur associé introuvable.");
  if (!est_vrai(*compte, "actif")) return refus(403, "Ce compte collaborateur a été révoqué.");
  (*invitation)["statut"] = "reservee";
  etat.invitations_modifies = true;
  etat.limiteur.succes(cle);
  return reponse_json(200, {{"ok", true},
                            {"identifiant", texte(*compte, "identifiant")},
                            {"nom_complet", texte(*compte, "nom_complet")},
                            {"role", compte->contains("role") ? (*compte)["role"] : json("operateur")},
                            {"premier_acces", est_vrai(*compte, "premier_acces")},
                            {"a_mot_de_passe", !texte(*compte, "mot_de_passe_hash_hex").empty()},
                            {"sel_hex", texte(*compte, "sel_hex")}});
}

Reponse route_login(EtatServeur& etat, const json& corps, std::int64_t maintenant) {
  const auto identifiant = minuscules_unicode(rogner(texte(corps, "identifiant")));
  const auto code_invite = rogner(texte(corps, "code_invite"));
  const auto& pin = texte(corps, "pin_hash_hex");
  const auto& mot_de_passe = texte(corps, "mot_de_passe_hash_hex");
  const auto& nouveau_sel = texte(corps, "nouveau_sel_hex");
  const auto& nouveau_pin = texte(corps, "nouveau_pin_hash_hex");
  const auto& nouveau_mdp = texte(corps, "nouveau_mdp_hash_hex");
  std::string appareil = "Appareil collaborateur";
  if (corps.is_object() && corps.contains("device_label") && corps["device_label"].is_string()) {
    appareil = prefixe_caracteres(corps["device_label"].get_ref<const std::string&>(), 80);
  }

  const std::string cle = "id:" + identifiant;
  if (const auto attente = etat.limiteur.attente_ms(cle, maintenant); attente > 0) {
    return refus(429, message_attente(attente));
  }
  json* compte = compte_par_identifiant(etat.comptes, identifiant);
  if (compte == nullptr) {
    etat.limiteur.echec(cle, maintenant);
    return refus(401, "Identifiant introuvable sur l'appareil maître.");
  }
  if (!est_vrai(*compte, "actif")) return refus(403, "Ce compte collaborateur a été révoqué par le Propriétaire.");
  if (pin.empty() || !egal_temps_constant(pin, texte(*compte, "pin_hash_hex"))) {
    etat.limiteur.echec(cle, maintenant);
    return refus(401, "Code PIN incorrect.");
  }
  const auto& mdp_attendu = texte(*compte, "mot_de_passe_hash_hex");
  if (!mdp_attendu.empty() && !egal_temps_constant(mot_de_passe, mdp_attendu)) {
    etat.limiteur.echec(cle, maintenant);
    return refus(401, "Mot de passe incorrect.");
  }
  if (est_vrai(*compte, "premier_acces")) {
    if (nouveau_sel.empty() || nouveau_pin.empty() || nouveau_mdp.empty()) {
      return refus(400,
                   "Premier accès : vous devez définir votre nouveau mot de passe personnel (6+ caractères) et votre "
                   "nouveau PIN à 6 chiffres.");
    }
    (*compte)["sel_hex"] = nouveau_sel;
    (*compte)["pin_hash_hex"] = nouveau_pin;
    (*compte)["mot_de_passe_hash_hex"] = nouveau_mdp;
    (*compte)["premier_acces"] = false;
    etat.comptes_modifies = true;
  }
  etat.limiteur.succes(cle);
  if (!code_invite.empty()) {
    bool consommee = false;
    for (auto& inv : etat.invitations) {
      if (texte(inv, "code") == code_invite && inv.is_object() && inv["code"].is_string()) {
        inv["statut"] = "consommee";
        consommee = true;
      }
    }
    if (consommee) etat.invitations_modifies = true;
  }
  Session session;
  const auto jeton = nouveau_jeton();
  session.empreinte = sha256_hex(jeton);
  session.fiche = {{"token", jeton},
                   {"compte_id", texte(*compte, "id")},
                   {"identifiant", texte(*compte, "identifiant")},
                   {"nom_complet", texte(*compte, "nom_complet")},
                   {"role", compte->contains("role") && (*compte)["role"].is_string() ? texte(*compte, "role")
                                                                                      : std::string("operateur")},
                   {"device_label", appareil},
                   {"cree_le_ms", maintenant},
                   {"derniere_activite_ms", maintenant},
                   {"expire_le_ms", maintenant + DUREE_SESSION_MS},
                   {"revoquee", false}};
  etat.sessions.push_back(std::move(session));
  ecrire_fichier_etat(etat);
  return reponse_json(200, {{"ok", true},
                            {"token", jeton},
                            {"compte", vue_publique(*compte)},
                            {"structure", etat.structure},
                            {"revision", etat.revision}});
}

Reponse route_logout(EtatServeur& etat, std::string_view jeton) {
  if (!jeton.empty()) {
    const auto empreinte = sha256_hex(jeton);
    for (auto& s : etat.sessions) {
      if (egal_temps_constant(empreinte, s.empreinte)) s.fiche["revoquee"] = true;
    }
  }
  ecrire_fichier_etat(etat);
  return reponse_json(200, {{"ok", true}});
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

Reponse route_snapshot(EtatServeur& etat, std::string_view jeton, std::int64_t maintenant) {
  auto v = valider_session(etat, jeton, maintenant);
  if (!v.position) return refus(401, v.erreur);
  Reponse r;
  r.statut = 200;
  r.type = "application/json; charset=utf-8";
  std::string debut = "{\"ok\":true,\"revision\":" + std::to_string(etat.revision) +
                      ",\"structure\":" + vers_texte(etat.structure) +
                      ",\"compte\":" + vers_texte(vue_publique(std::move(v.compte))) + ",";
  r.morceaux.push_back(std::make_shared<const std::string>(std::move(debut)));
  const auto& fragment = fragment_vue(etat);
  r.morceaux.insert(r.morceaux.end(), fragment.begin(), fragment.end());
  static const auto fin = std::make_shared<const std::string>("}");
  r.morceaux.push_back(fin);
  return r;
}

Reponse route_mutate(EtatServeur& etat, std::string_view jeton, const json& corps, std::int64_t maintenant) {
  auto v = valider_session(etat, jeton, maintenant);
  if (!v.position) return refus(401, v.erreur);
  const std::string role =
      v.compte.contains("role") && v.compte["role"].is_string() ? texte(v.compte, "role") : std::string("lecteur");
  const std::string auteur = v.compte.contains("identifiant") && v.compte["identifiant"].is_string()
                                 ? texte(v.compte, "identifiant")
                                 : std::string("collab");
  const auto& type = texte(corps, "type");
  const auto& table = texte(corps, "table");
  const auto& op_uuid = texte(corps, "op_uuid");
  if (role == "lecteur") return refus(403, "Rôle Lecteur : accès strictement en lecture seule.");
  if (type == "delete" && role == "operateur") {
    return refus(403, "Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire.");
  }
  if (table.empty() || op_uuid.empty()) return refus(400, "Paramètres de mutation incomplets (table/op_uuid).");
  if (std::find(etat.applied_op_uuids.begin(), etat.applied_op_uuids.end(), op_uuid) != etat.applied_op_uuids.end()) {
    return reponse_json(200, {{"ok", true}, {"idempotent", true}, {"revision", etat.revision}});
  }
  const auto horodatage = horodatage_iso(maintenant);
  static constexpr std::string_view table_invalide = "Table partagée invalide : ce n'est pas une liste.";

  if (type == "upsert") {
    const auto it_fiche = corps.find("record");
    if (it_fiche == corps.end() || !it_fiche->is_object()) return refus(400, "Enregistrement manquant.");
    const auto& id = texte(*it_fiche, "id");
    if (id.empty()) return refus(400, "Identifiant d'enregistrement manquant.");
    if (etat.tables.contains(table) && !etat.tables[table].is_array()) return refus(400, table_invalide);
    auto& liste = etat.tables[table];
    if (liste.is_null()) liste = json::array();
    const auto trouve = std::find_if(liste.begin(), liste.end(), [&](const json& f) { return meme_id(f, id); });
    bool a_base = false;
    std::uint64_t base = 0;
    if (const auto it_base = corps.find("base_version"); it_base != corps.end()) {
      if (const auto b = entier_non_negatif(*it_base)) {
        a_base = true;
        base = *b;
      }
    }
    const bool force = est_vrai(corps, "force");
    std::uint64_t version = 1;
    if (trouve != liste.end()) {
      const auto actuelle = membre_entier(*trouve, "version_enregistrement").value_or(1);
      if (a_base && !force && base < actuelle) {
        return reponse_json(409, {{"ok", false},
                                  {"conflict", true},
                                  {"erreur", "Conflit de version : cette fiche a été modifiée ailleurs."},
                                  {"current", *trouve},
                                  {"revision", etat.revision}});
      }
      version = std::max(actuelle, a_base ? base : 0) + 1;
    }
    json fiche = *it_fiche;
    fiche["version_enregistrement"] = version;
    fiche["op_uuid"] = op_uuid;
    fiche["cree_le"] = trouve != liste.end() && trouve->contains("cree_le") && (*trouve)["cree_le"].is_string()
                           ? (*trouve)["cree_le"]
                           : json(horodatage);
    fiche["modifie_le"] = horodatage;
    fiche["est_formation"] = false;
    if (trouve != liste.end()) {
      *trouve = fiche;
    } else {
      liste.push_back(fiche);
    }
    invalider_table(etat, table);
    retirer_tombstones(etat, table, id);
    etat.applied_op_uuids.push_back(op_uuid);
    if (etat.applied_op_uuids.size() > MAX_OPERATIONS_RETENUES) {
      etat.applied_op_uuids.erase(etat.applied_op_uuids.begin(),
                                  etat.applied_op_uuids.end() - static_cast<std::ptrdiff_t>(MAX_OPERATIONS_RETENUES));
    }
    etat.file_mutations.push_back(
        {{"op_uuid", op_uuid}, {"type", "upsert"}, {"table", table}, {"record", fiche}, {"utilisateur", auteur}});
    etat.revision += 1;
    ecrire_fichier_etat(etat);
    return reponse_json(200, {{"ok", true}, {"record", std::move(fiche)}, {"revision", etat.revision}});
  }
  if (type == "delete") {
    const auto& id = texte(corps, "id");
    if (id.empty()) return refus(400, "Identifiant à supprimer manquant.");
    if (etat.tables.contains(table) && !etat.tables[table].is_array()) return refus(400, table_invalide);
    if (etat.tables.contains(table)) {
      auto& liste = etat.tables[table];
      liste.erase(std::remove_if(liste.begin(), liste.end(), [&](const json& f) { return meme_id(f, id); }),
                  liste.end());
      invalider_table(etat, table);
    }
    retirer_tombstones(etat, table, id);
    if (!etat.tombstones.is_array()) etat.tombstones = json::array();
    etat.tombstones.push_back({{"table", table}, {"id", id}, {"deleted_at", horodatage}, {"deleted_by", auteur}});
    invalider_tombstones(etat);
    etat.applied_op_uuids.push_back(op_uuid);
    etat.file_mutations.push_back(
        {{"op_uuid", op_uuid}, {"type", "delete"}, {"table", table}, {"id", id}, {"utilisateur", auteur}});
    etat.revision += 1;
    ecrire_fichier_etat(etat);
    return reponse_json(200, {{"ok", true}, {"revision", etat.revision}});
  }
  return refus(400, "Type de mutation inconnu.");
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

void ecrire_fichier_etat(const EtatServeur& etat) {
  const auto chemin = chemin_fichier_etat(etat);
  if (!chemin) return;
  json sessions = json::array();
  for (const auto& s : etat.sessions) {
    json fiche = s.fiche;
    fiche.erase("token"); // jamais en clair sur disque
    fiche["token_sha256"] = s.empreinte;
    sessions.push_back(std::move(fiche));
  }
  const std::string contenu = vers_texte(json{
      {"sessions", std::move(sessions)}, {"applied_op_uuids", etat.applied_op_uuids}, {"revision", etat.revision}});
  std::error_code ec;
  std::filesystem::create_directories(chemin->parent_path(), ec);
  if (ec) return;
  // Écrit entier ou pas du tout : fichier temporaire, puis renommage.
  auto temporaire = *chemin;
  temporaire += ".tmp";
  const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t ecrits = 0;
  bool ok = true;
  while (ecrits < contenu.size()) {
    const auto n = ::write(fd, contenu.data() + ecrits, contenu.size() - ecrits);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    ecrits += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok || std::rename(temporaire.c_str(), chemin->c_str()) != 0) std::filesystem::remove(temporaire, ec);
}

void restaurer_fichier_etat(EtatServeur& etat, std::int64_t maintenant) {
  const auto chemin = chemin_fichier_etat(etat);
  if (!chemin) return;
  std::ifstream entree(*chemin, std::ios::binary);
  if (!entree) return;
  std::stringstream tampon;
  tampon << entree.rdbuf();
  const auto valeur = analyser_json(tampon.str());
  if (!valeur || !valeur->is_object()) return;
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
}

} // namespace kaldra::wifi

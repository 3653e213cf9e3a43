// Routes du serveur local : fichiers de la page, API des collaborateurs, et
// l'examen de chaque tête avant la lecture de son corps.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "http/gzip.hpp"
#include "http/routes.hpp"
#include "http/types_contenu.hpp"
#include "wifi/outils.hpp"
#include "wifi/routes.hpp"
#include "wifi/runtime.hpp"
#include "wifi/sessions.hpp"
#include "wifi/vue.hpp"

namespace kaldra::wifi {

namespace {

// "application/json" ou "application/<x>+json", paramètres (charset) permis, casse ignorée.
bool type_json(std::string_view type) {
  auto media = type.substr(0, type.find(';'));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  std::string bas(media);
  std::transform(bas.begin(), bas.end(), bas.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return bas == "application/json" || (bas.starts_with("application/") && bas.ends_with("+json"));
}

// Rounds up, so a wait that is still running is never announced as 0 seconds: 1 ms gives 1, 30000
// gives 30 and 30001 gives 31.
std::string message_attente(std::int64_t attente_ms) {
  const auto secondes = (attente_ms + 999) / 1000;
  return "Trop de tentatives. Réessayez dans " + std::to_string(secondes) + " secondes.";
}

// Chemin du magasin ("/assets/x.js") ; rien quand il essaie de sortir du dossier.
std::optional<std::string> relatif_sur(std::string_view chemin) {
  // Leading slashes go first, so that the result can be appended to a folder without being taken
  // for an absolute path: "//assets/x.js" gives "assets/x.js", and "/" gives an empty text.
  const auto debut = chemin.find_first_not_of('/');
  std::string relatif(debut == std::string_view::npos ? std::string_view() : chemin.substr(debut));
  // The test is on the text, not on path components, so a name such as "a..b" is refused as well.
  if (relatif.find("..") != std::string::npos) return std::nullopt;
  return relatif;
}

std::optional<hote::Actif> chercher_fichier(const hote::MagasinActifs* magasin, std::string_view chemin) {
  const auto sur = relatif_sur(chemin);
  if (!sur) return std::nullopt;
  const auto& relatif = *sur;
  if (magasin != nullptr) {
    if (auto actif = magasin->lire("/" + relatif)) return actif;
  }
#ifndef NDEBUG
  // Construction de développement seulement : sert ../dist si l'actif n'est pas embarqué.
  std::error_code ec;
  const auto fichier = std::filesystem::path("../dist") / relatif;
  if (!relatif.empty() && std::filesystem::is_regular_file(fichier, ec)) {
    std::ifstream entree(fichier, std::ios::binary);
    std::stringstream tampon;
    tampon << entree.rdbuf();
    if (entree) return hote::Actif{tampon.str(), http::type_contenu_pour(relatif)};
  }
#endif
  return std::nullopt;
}

// Un défi neuf pour (identifiant, adresse) : les défis périmés partent, puis le plus ancien de
// la même clé au-delà de quelques-uns, puis le plus proche de sa fin au-delà du plafond général.
std::string ouvrir_defi(EtatServeur& etat, const std::string& identifiant, const std::string& adresse,
                        std::int64_t maintenant) {
  auto plus_ancien = etat.defis.end();
  std::size_t meme_cle = 0;
  for (auto it = etat.defis.begin(); it != etat.defis.end();) {
    if (it->second.expire_ms < maintenant) {
      it = etat.defis.erase(it);
      continue;
    }
    if (it->second.identifiant == identifiant && it->second.adresse == adresse) {
      ++meme_cle;
      if (plus_ancien == etat.defis.end() || it->second.expire_ms < plus_ancien->second.expire_ms) plus_ancien = it;
    }
    ++it;
  }
  if (meme_cle >= http::DEFIS_MAX_PAR_CLE && plus_ancien != etat.defis.end()) etat.defis.erase(plus_ancien);
  if (etat.defis.size() >= http::DEFIS_MAX) {
    etat.defis.erase(std::min_element(etat.defis.begin(), etat.defis.end(), [](const auto& a, const auto& b) {
      return a.second.expire_ms < b.second.expire_ms;
    }));
  }
  auto defi = http::nouveau_jeton();
  etat.defis[defi] = {identifiant, adresse, maintenant + http::DEFI_DUREE_MS};
  return defi;
}

// Le défi reçu : valable une seule fois, pour cet identifiant, depuis cette adresse, dans sa durée.
// Trouvé, il est consommé quelle que soit la suite.
bool consommer_defi(EtatServeur& etat, const std::string& defi, const std::string& identifiant,
                    const std::string& adresse, std::int64_t maintenant) {
  if (defi.empty()) return false;
  const auto it = etat.defis.find(defi);
  if (it == etat.defis.end()) return false;
  const bool valable =
      it->second.identifiant == identifiant && it->second.adresse == adresse && it->second.expire_ms >= maintenant;
  etat.defis.erase(it);
  return valable;
}

} // namespace

Reponse fichier_statique(const hote::MagasinActifs* magasin, const std::string& chemin, bool accepte_gzip) {
  bool page = chemin == "/" || chemin == "/rejoindre-equipe" || chemin.rfind("/rejoindre-equipe/", 0) == 0;
  if (!page) {
    const auto dernier = chemin.substr(chemin.rfind('/') == std::string::npos ? 0 : chemin.rfind('/') + 1);
    if (dernier.find('.') != std::string::npos) {
      // Les octets gzip du magasin partent tels quels ; jamais le document, que le serveur réécrit.
      if (const auto relatif = relatif_sur(chemin);
          accepte_gzip && magasin != nullptr && relatif && *relatif != "index.html") {
        if (const auto stocke = magasin->lire_gzip("/" + *relatif)) {
          return http::reponse_gzip_stockee(stocke->type_contenu, stocke->gzip);
        }
      }
      auto actif = chercher_fichier(magasin, chemin);
      if (!actif) return reponse_texte(404, "text/plain", "Not Found");
      return reponse_texte(200, actif->type_contenu, std::move(actif->octets));
    }
    page = true;
  }
  const auto document = chercher_fichier(magasin, "index.html");
  if (!document) return reponse_texte(404, "text/plain", "index.html introuvable");
  return reponse_texte(200, "text/html; charset=utf-8", inserer_marqueur(document->octets));
}

Reponse route_info(const EtatServeur& etat) {
  const auto& nom = texte(etat.structure, "nomOrganisme");
  // The name is tested for presence rather than for content: an empty name that was really set is
  // sent empty, and the default only replaces a missing or non-text one.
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

Reponse route_salt(EtatServeur& etat, std::string_view requete, const std::string& adresse, std::int64_t maintenant) {
  if (const auto attente = etat.sels_par_adresse.prendre(adresse, maintenant); attente > 0) {
    return refus(429, message_attente(attente));
  }
  const auto identifiant = minuscules_unicode(rogner(parametre_requete(requete, "identifiant")));
  const json* compte = compte_par_identifiant(etat.comptes, identifiant);
  if (compte == nullptr) return refus(404, "Identifiant collaborateur introuvable sur l'appareil maître.");
  if (!est_vrai(*compte, "actif")) return refus(403, "Ce compte a été révoqué par le Propriétaire.");
  // Avec le sel, un défi à usage unique : la page prouve qu'elle connaît l'empreinte du PIN (et du
  // mot de passe) par un HMAC sur ce défi, sans jamais l'envoyer ; une demande captée ne resert pas.
  return reponse_json(200, {{"ok", true},
                            {"sel_hex", texte(*compte, "sel_hex")},
                            {"a_mot_de_passe", !texte(*compte, "mot_de_passe_hash_hex").empty()},
                            {"premier_acces", est_vrai(*compte, "premier_acces")},
                            {"defi_hex", ouvrir_defi(etat, identifiant, adresse, maintenant)}});
}

Reponse route_rejoindre(EtatServeur& etat, const json& corps, const std::string& adresse, std::int64_t maintenant) {
  // Chaque essai compte, réussi ou non (un code valide ne rend rien) : par adresse, puis pour
  // tout le serveur (plusieurs adresses ne multiplient pas les essais).
  if (const auto attente = etat.jonctions_par_adresse.prendre(adresse, maintenant); attente > 0) {
    return refus(429, message_attente(attente));
  }
  if (const auto attente = etat.jonctions_totales.prendre("", maintenant); attente > 0) {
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
  return reponse_json(200, {{"ok", true},
                            {"identifiant", texte(*compte, "identifiant")},
                            {"nom_complet", texte(*compte, "nom_complet")},
                            {"role", compte->contains("role") ? (*compte)["role"] : json("operateur")},
                            {"premier_acces", est_vrai(*compte, "premier_acces")},
                            {"a_mot_de_passe", !texte(*compte, "mot_de_passe_hash_hex").empty()},
                            {"sel_hex", texte(*compte, "sel_hex")}});
}

namespace {

// Premier accès : le collaborateur remplace le sel, le PIN et le mot de passe remis par le
// propriétaire ; faux (rien ne change) quand l'un des trois manque.
bool personnaliser_premier_acces(EtatServeur& etat, json& compte, const json& corps) {
  const auto& nouveau_sel = texte(corps, "nouveau_sel_hex");
  const auto& nouveau_pin = texte(corps, "nouveau_pin_hash_hex");
  const auto& nouveau_mdp = texte(corps, "nouveau_mdp_hash_hex");
  if (nouveau_sel.empty() || nouveau_pin.empty() || nouveau_mdp.empty()) return false;
  compte["sel_hex"] = nouveau_sel;
  compte["pin_hash_hex"] = nouveau_pin;
  compte["mot_de_passe_hash_hex"] = nouveau_mdp;
  compte["premier_acces"] = false;
  etat.comptes_modifies = true;
  etat.premiers_acces[texte(compte, "id")] = {
      {"sel_hex", nouveau_sel}, {"pin_hash_hex", nouveau_pin}, {"mot_de_passe_hash_hex", nouveau_mdp}};
  return true;
}

// Adresse d'où le compte vient de se connecter : connue, elle passe le débit des échecs par compte.
void retenir_adresse(EtatServeur& etat, const std::string& identifiant, const std::string& adresse,
                     std::int64_t maintenant) {
  auto& adresses = etat.adresses_connues[identifiant];
  adresses[adresse] = maintenant;
  // Quelques appareils par compte : la plus ancienne adresse part d'abord.
  while (adresses.size() > 2 * http::SESSIONS_MAX_PAR_COMPTE) {
    adresses.erase(std::min_element(adresses.begin(), adresses.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
}

// L'invitation de la jonction est consommée par la connexion qui la suit.
void consommer_invitation(EtatServeur& etat, const std::string& code_invite) {
  bool consommee = false;
  for (auto& inv : etat.invitations) {
    if (texte(inv, "code") == code_invite && inv.is_object() && inv["code"].is_string()) {
      inv["statut"] = "consommee";
      consommee = true;
    }
  }
  if (consommee) etat.invitations_modifies = true;
}

// Nouvelle session du compte ; rend son jeton (seule son empreinte est gardée pour la retrouver).
std::string ouvrir_session(EtatServeur& etat, const json& compte, const std::string& appareil,
                           std::int64_t maintenant) {
  Session session;
  auto jeton = nouveau_jeton();
  session.empreinte = sha256_hex(jeton);
  session.fiche = {{"token", jeton},
                   {"compte_id", texte(compte, "id")},
                   {"identifiant", texte(compte, "identifiant")},
                   {"nom_complet", texte(compte, "nom_complet")},
                   {"role", compte.contains("role") && compte["role"].is_string() ? texte(compte, "role")
                                                                                  : std::string("operateur")},
                   {"device_label", appareil},
                   {"cree_le_ms", maintenant},
                   {"derniere_activite_ms", maintenant},
                   {"expire_le_ms", maintenant + http::DUREE_SESSION_MS},
                   {"revoquee", false}};
  elaguer_sessions(etat, maintenant);
  // Au plus quelques sessions actives par compte : la plus ancienne se ferme.
  const auto& compte_id = texte(compte, "id");
  std::vector<Session*> actives;
  for (auto& s : etat.sessions) {
    if (texte(s.fiche, "compte_id") == compte_id && session_active(s.fiche, maintenant)) actives.push_back(&s);
  }
  for (std::size_t i = 0; i + http::SESSIONS_MAX_PAR_COMPTE <= actives.size(); ++i) {
    actives[i]->fiche["revoquee"] = true;
  }
  etat.sessions.push_back(std::move(session));
  etat.fichier_a_ecrire = true;
  return jeton;
}

} // namespace

Reponse route_login(EtatServeur& etat, const json& corps, std::int64_t maintenant, const std::string& adresse) {
  const auto identifiant = minuscules_unicode(rogner(texte(corps, "identifiant")));
  const auto code_invite = rogner(texte(corps, "code_invite"));
  // Preuves de connaissance des empreintes (HMAC-SHA-256 du défi sous chaque empreinte) ; les
  // empreintes elles-mêmes ne sont plus reçues : envoyées en clair, elles se rejouaient comme un mot de passe.
  const auto& defi = texte(corps, "defi_hex");
  const auto& preuve_pin = texte(corps, "pin_preuve_hex");
  const auto& preuve_mdp = texte(corps, "mot_de_passe_preuve_hex");
  const bool empreinte_en_clair =
      !texte(corps, "pin_hash_hex").empty() || !texte(corps, "mot_de_passe_hash_hex").empty();
  std::string appareil = "Appareil collaborateur";
  if (corps.is_object() && corps.contains("device_label") && corps["device_label"].is_string()) {
    appareil = prefixe_caracteres(corps["device_label"].get_ref<const std::string&>(), http::LONGUEUR_MAX_APPAREIL);
  }

  // Identifiants inconnus : comptés par adresse seulement (un nom inventé ne
  // laisse rien derrière lui et ne chasse jamais le compteur d'un vrai compte).
  const std::string cle_adresse = "connexion:" + adresse;
  if (const auto attente = etat.limiteur_adresses.attente_ms(cle_adresse, maintenant); attente > 0) {
    return refus(429, message_attente(attente));
  }
  // Toute connexion compte, réussie ou non : une adresse n'ouvre pas des sessions à la chaîne.
  if (const auto attente = etat.connexions_par_adresse.prendre(adresse, maintenant); attente > 0) {
    return refus(429, message_attente(attente));
  }
  const bool trop_long = identifiant.size() > http::LONGUEUR_MAX_IDENTIFIANT &&
                         prefixe_caracteres(identifiant, http::LONGUEUR_MAX_IDENTIFIANT).size() < identifiant.size();
  json* compte = trop_long ? nullptr : compte_par_identifiant(etat.comptes, identifiant);
  if (compte == nullptr) {
    etat.limiteur_adresses.echec(cle_adresse, maintenant);
    return refus(401, "Identifiant introuvable sur l'appareil maître.");
  }
  // Blocage par (compte, adresse) : des erreurs venues d'ailleurs ne bloquent pas l'appareil
  // habituel. Depuis une adresse qui ne s'est jamais connectée à ce compte, le chemin est plus
  // lent : au-delà d'une rafale d'échecs sur ce compte, une tentative par minute pour elles toutes.
  const std::string cle = "id:" + identifiant + "@" + adresse;
  if (const auto attente = etat.limiteur_comptes.attente_ms(cle, maintenant); attente > 0) {
    return refus(429, message_attente(attente));
  }
  const auto connues = etat.adresses_connues.find(identifiant);
  const bool adresse_connue = connues != etat.adresses_connues.end() && connues->second.contains(adresse) &&
                              maintenant - connues->second.at(adresse) <= http::ADRESSE_CONNUE_MS;
  const std::string cle_compte = "id:" + identifiant;
  if (!adresse_connue) {
    if (const auto attente = etat.echecs_par_compte.attente_ms(cle_compte, maintenant); attente > 0) {
      return refus(429, message_attente(attente));
    }
  }
  const auto echec = [&](std::string_view message) {
    etat.limiteur_comptes.echec(cle, maintenant);
    if (!adresse_connue) (void)etat.echecs_par_compte.prendre(cle_compte, maintenant);
    return refus(401, message);
  };
  if (!est_vrai(*compte, "actif")) return refus(403, "Ce compte collaborateur a été révoqué par le Propriétaire.");
  if (empreinte_en_clair && preuve_pin.empty()) {
    return refus(400,
                 "Connexion refusée : cette page est d'une ancienne version. Rechargez la page puis reconnectez-vous.");
  }
  if (!consommer_defi(etat, defi, identifiant, adresse, maintenant)) {
    return refus(401, "Demande de connexion périmée ou déjà utilisée : recommencez la connexion.");
  }
  const auto& pin_attendu = texte(*compte, "pin_hash_hex");
  if (preuve_pin.empty() || pin_attendu.empty() ||
      !egal_temps_constant(preuve_pin, hmac_sha256_hex(pin_attendu, defi))) {
    return echec("Code PIN incorrect.");
  }
  const auto& mdp_attendu = texte(*compte, "mot_de_passe_hash_hex");
  if (!mdp_attendu.empty() && !egal_temps_constant(preuve_mdp, hmac_sha256_hex(mdp_attendu, defi))) {
    return echec("Mot de passe incorrect.");
  }
  if (est_vrai(*compte, "premier_acces") && !personnaliser_premier_acces(etat, *compte, corps)) {
    return refus(400,
                 "Premier accès : vous devez définir votre nouveau mot de passe personnel (6+ caractères) et votre "
                 "nouveau PIN à 6 chiffres.");
  }
  etat.limiteur_comptes.succes(cle);
  retenir_adresse(etat, identifiant, adresse, maintenant);
  if (!code_invite.empty()) consommer_invitation(etat, code_invite);
  const auto jeton = ouvrir_session(etat, *compte, appareil, maintenant);
  return reponse_json(200, {{"ok", true},
                            {"token", jeton},
                            {"compte", vue_publique(*compte)},
                            {"structure", structure_pour_role(etat.structure, role_effectif(*compte))},
                            {"revision", etat.revision}});
}

// Answers 200 even for an empty, unknown or already revoked token, so a client can repeat the
// call. The session is marked rather than removed, which lets a later request explain why it
// ended.
Reponse route_logout(EtatServeur& etat, std::string_view jeton) {
  if (!jeton.empty()) {
    const auto empreinte = sha256_hex(jeton);
    for (auto& s : etat.sessions) {
      if (egal_temps_constant(empreinte, s.empreinte) && !est_vrai(s.fiche, "revoquee")) {
        s.fiche["revoquee"] = true;
        etat.fichier_a_ecrire = true; // seulement quand une session se ferme vraiment
      }
    }
  }
  return reponse_json(200, {{"ok", true}});
}

Reponse route_snapshot(EtatServeur& etat, std::string_view jeton, std::int64_t maintenant, const DemandeVue& demande) {
  auto v = valider_session(etat, jeton, maintenant);
  if (!v.position) return refus(401, v.erreur);
  Reponse r;
  r.statut = 200;
  r.type = "application/json; charset=utf-8";
  if (demande.accepte_gzip || demande.si_aucune_correspondance) {
    const auto etag = "\"" + validateur_vue(etat) + "\"";
    r.en_tetes.push_back("ETag: " + etag);
    if (demande.si_aucune_correspondance && http::etag_correspond(*demande.si_aucune_correspondance, etag)) {
      r.statut = 304;
      r.type.clear();
      return r;
    }
  }
  r.morceaux.push_back(std::make_shared<const http::Morceau>(
      "{\"ok\":true,\"revision\":" + std::to_string(etat.revision) + ",\"structure\":"));
  if (role_signe_documents(role_effectif(v.compte))) {
    if (!etat.cache_structure) etat.cache_structure = std::make_shared<const http::Morceau>(vers_texte(etat.structure));
    r.morceaux.push_back(etat.cache_structure);
  } else {
    if (!etat.cache_structure_restreinte) {
      etat.cache_structure_restreinte =
          std::make_shared<const http::Morceau>(vers_texte(structure_pour_role(etat.structure, "lecteur")));
    }
    r.morceaux.push_back(etat.cache_structure_restreinte);
  }
  r.morceaux.push_back(
      std::make_shared<const http::Morceau>(",\"compte\":" + vers_texte(vue_publique(std::move(v.compte))) + ","));
  const auto& fragment = fragment_vue(etat);
  r.morceaux.insert(r.morceaux.end(), fragment.begin(), fragment.end());
  static const auto fin = std::make_shared<const http::Morceau>("}");
  r.morceaux.push_back(fin);
  return r;
}

namespace {

Reponse refus_non_durable() {
  return refus(503,
               "L'appareil maître ne peut pas enregistrer cette modification (disque plein ou protégé) ; "
               "elle reste en attente sur cet appareil et repartira.");
}

// 503 : le client garde la mutation dans sa file et la renvoie plus tard (un autre refus l'en retirerait).
Reponse refus_file_pleine() {
  return refus(503,
               "L'appareil maître n'a pas encore enregistré les modifications précédentes ; "
               "celle-ci reste en attente sur cet appareil et repartira.");
}

Reponse refus_debit(std::int64_t attente_ms) {
  auto r = refus(503,
                 "Trop de modifications envoyées d'un coup : elles restent en attente sur cet appareil et "
                 "repartiront dans un instant.");
  r.en_tetes.push_back("Retry-After: " + std::to_string((attente_ms + 999) / 1000));
  return r;
}

constexpr const char* MEMBRES_META[] = {"version_enregistrement", "op_uuid",    "cree_le", "modifie_le",
                                        "est_formation",          "est_exemple"};

// Même fiche au contenu près (métadonnées écartées) : le renvoi d'une mutation déjà appliquée.
bool meme_contenu(const json& envoyee, const json& stockee) {
  if (!envoyee.is_object() || !stockee.is_object()) return false;
  json a = envoyee;
  json b = stockee;
  for (const char* cle : MEMBRES_META) {
    a.erase(cle);
    b.erase(cle);
  }
  return a == b;
}

// op_uuid que portent déjà les fiches et pierres tombales publiées (refait après un instantané).
const std::unordered_set<std::string>& ops_portes(EtatServeur& etat) {
  if (!etat.ops_portes_a_jour) {
    etat.ops_portes.clear();
    for (const auto& [_, liste] : etat.tables) {
      for (std::size_t i = 0; i < liste.taille(); ++i) {
        if (const auto& op = liste.op_uuid(i); !op.empty()) etat.ops_portes.insert(op);
      }
    }
    if (etat.tombstones.is_array()) {
      for (const auto& t : etat.tombstones) {
        if (const auto& op = texte(t, "op_uuid"); !op.empty()) etat.ops_portes.insert(op);
      }
    }
    etat.ops_portes_a_jour = true;
  }
  return etat.ops_portes;
}

// Une mutation acceptée entre dans la file : ses octets comptent jusqu'à son acquittement.
void compter_en_attente(EtatServeur& etat, const std::string& op_uuid, std::size_t taille) {
  if (etat.taille_en_attente.emplace(op_uuid, taille).second) etat.octets_en_attente += taille;
}

} // namespace

namespace {

constexpr std::string_view TABLE_INVALIDE = "Table partagée invalide : ce n'est pas une liste.";

// Mutation dont l'op_uuid est déjà porté par une fiche ou une pierre tombale publiée : le renvoi
// de la même fiche est sans effet (200), toute autre est refusée.
Reponse reponse_op_portee(const EtatServeur& etat, const json& corps, const std::string& type, const std::string& table,
                          const std::string& op_uuid) {
  const auto it_fiche = corps.find("record");
  const auto& liste = etat.tables.at(table);
  bool renvoi = false;
  if (type == "upsert" && it_fiche != corps.end() && liste.est_liste()) {
    // Seules les fiches qui portent cet op_uuid et cet `id` sont lues.
    const auto& id = texte(*it_fiche, "id");
    for (std::size_t i = 0; i < liste.taille() && !renvoi; ++i) {
      renvoi =
          liste.op_uuid(i) == op_uuid && !id.empty() && liste.id(i) == id && meme_contenu(*it_fiche, liste.fiche(i));
    }
  }
  if (renvoi) return reponse_json(200, {{"ok", true}, {"idempotent", true}, {"revision", etat.revision}});
  return refus(400, "Identifiant d'opération déjà utilisé par une autre modification : modification refusée.");
}

Reponse appliquer_upsert(EtatServeur& etat, const json& corps, const std::string& table, const std::string& op_uuid,
                         const std::string& auteur, const std::string& horodatage,
                         const RendreDurable& rendre_durable) {
  const auto it_fiche = corps.find("record");
  if (it_fiche == corps.end() || !it_fiche->is_object()) return refus(400, "Enregistrement manquant.");
  const auto& id = texte(*it_fiche, "id");
  if (id.empty()) return refus(400, "Identifiant d'enregistrement manquant.");
  if (!etat.tables.at(table).est_liste()) return refus(400, TABLE_INVALIDE);
  if (vers_texte(*it_fiche).size() > http::TAILLE_MAX_FICHE) {
    return refus(413, "Fiche trop volumineuse (plus de " + std::to_string(http::TAILLE_MAX_FICHE / 1024) +
                          " Kio) : raccourcissez les notes ou le texte saisi.");
  }
  auto& liste = etat.tables.at(table);
  // La fiche en place (la première de cet `id`), seule analysée.
  const auto position = liste.position(id);
  const std::optional<json> trouve = position ? std::optional<json>(liste.fiche(*position)) : std::nullopt;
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
  if (trouve) {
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
  fiche["cree_le"] = trouve && trouve->contains("cree_le") && (*trouve)["cree_le"].is_string() ? (*trouve)["cree_le"]
                                                                                               : json(horodatage);
  fiche["modifie_le"] = horodatage;
  fiche["est_formation"] = false;
  // Seul le propriétaire marque des exemples (« Effacer les exemples » les supprime sans pierre
  // tombale) : la marque stockée reste, une fiche nouvelle n'en est pas un.
  fiche["est_exemple"] = trouve && est_vrai(*trouve, "est_exemple");
  json entree{{"op_uuid", op_uuid}, {"type", "upsert"}, {"table", table}, {"record", fiche}, {"utilisateur", auteur}};
  const auto taille = vers_texte(entree).size();
  if (etat.octets_en_attente + taille > http::FILE_MAX_OCTETS) return refus_file_pleine();
  // Confirmée seulement une fois sur disque : sinon le collaborateur la garde dans sa file.
  if (rendre_durable && !rendre_durable(op_uuid, entree)) return refus_non_durable();
  // Son op_uuid est dans la liste des opérations appliquées (rejeu sans effet) ; la fiche publiée
  // de nouveau par le propriétaire le portera dans l'index des op_uuid portés.
  compter_en_attente(etat, op_uuid, taille);
  liste.modifier({{id, &fiche}});
  invalider_table(etat, table);
  retirer_tombstones(etat, table, id);
  etat.applied_op_uuids.push_back(op_uuid);
  if (etat.applied_op_uuids.size() > http::MAX_OPERATIONS_RETENUES) {
    etat.applied_op_uuids.erase(
        etat.applied_op_uuids.begin(),
        etat.applied_op_uuids.end() - static_cast<std::ptrdiff_t>(http::MAX_OPERATIONS_RETENUES));
  }
  etat.file_mutations.push_back(std::move(entree));
  etat.revision += 1;
  etat.fichier_a_ecrire = !rendre_durable; // déjà écrit sinon
  return reponse_json(200, {{"ok", true}, {"record", std::move(fiche)}, {"revision", etat.revision}});
}

Reponse appliquer_delete(EtatServeur& etat, const json& corps, const std::string& table, const std::string& op_uuid,
                         const std::string& auteur, const std::string& horodatage,
                         const RendreDurable& rendre_durable) {
  const auto& id = texte(corps, "id");
  if (id.empty()) return refus(400, "Identifiant à supprimer manquant.");
  if (!etat.tables.at(table).est_liste()) return refus(400, TABLE_INVALIDE);
  json entree{{"op_uuid", op_uuid}, {"type", "delete"}, {"table", table}, {"id", id}, {"utilisateur", auteur}};
  if (rendre_durable && !rendre_durable(op_uuid, entree)) return refus_non_durable();
  compter_en_attente(etat, op_uuid, vers_texte(entree).size());
  if (const auto it = etat.tables.find(table); it != etat.tables.end()) {
    it->second.modifier({{id, nullptr}});
    invalider_table(etat, table);
  }
  retirer_tombstones(etat, table, id);
  if (!etat.tombstones.is_array()) etat.tombstones = json::array();
  etat.tombstones.push_back({{"table", table}, {"id", id}, {"deleted_at", horodatage}, {"deleted_by", auteur}});
  invalider_tombstones(etat);
  etat.applied_op_uuids.push_back(op_uuid);
  etat.file_mutations.push_back(std::move(entree));
  etat.revision += 1;
  etat.fichier_a_ecrire = !rendre_durable;
  return reponse_json(200, {{"ok", true}, {"revision", etat.revision}});
}

} // namespace

Reponse route_mutate(EtatServeur& etat, std::string_view jeton, const json& corps, std::int64_t maintenant,
                     const RendreDurable& rendre_durable) {
  auto v = valider_session(etat, jeton, maintenant);
  if (!v.position) return refus(401, v.erreur);
  const std::string role = role_effectif(v.compte);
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
  // Seules les tables que le propriétaire publie : une autre (« comptes »…) irait à tous les appareils.
  if (!etat.tables.contains(table)) {
    return refus(400, "Table inconnue sur l'appareil maître : « " +
                          prefixe_caracteres(table, http::LONGUEUR_TABLE_CITEE) + " ».");
  }
  if (const auto attente = etat.mutations_par_session.prendre(etat.sessions[*v.position].empreinte, maintenant);
      attente > 0) {
    return refus_debit(attente);
  }
  // Un op_uuid qu'une fiche ou une pierre tombale porte déjà : la page du propriétaire prendrait la
  // mutation pour déjà écrite, et les appareils garderaient une version qu'elle n'a jamais vue.
  if (ops_portes(etat).contains(op_uuid)) return reponse_op_portee(etat, corps, type, table, op_uuid);
  if (etat.file_mutations.size() + etat.file_remise.size() >= http::FILE_MAX_MUTATIONS ||
      etat.octets_en_attente >= http::FILE_MAX_OCTETS) {
    return refus_file_pleine();
  }
  const auto horodatage = horodatage_iso(maintenant);
  if (type == "upsert") return appliquer_upsert(etat, corps, table, op_uuid, auteur, horodatage, rendre_durable);
  if (type == "delete") return appliquer_delete(etat, corps, table, op_uuid, auteur, horodatage, rendre_durable);
  return refus(400, "Type de mutation inconnu.");
}

namespace {

// Une route répond à la requête lue (corps compris) ; celles de l'API prennent le verrou le temps
// de construire leur réponse, le corps est analysé avant.
using Traitement = Reponse (*)(WifiRuntime& rt, const Requete& requete, const std::string& adresse);
using RouteWifi = http::Route<Traitement>;

Reponse servir_options(WifiRuntime&, const Requete&, const std::string&) {
  return reponse_texte(204, "text/plain", "");
}

Reponse servir_info(WifiRuntime& rt, const Requete&, const std::string&) {
  return sous_verrou(rt, [](EtatServeur& e, std::int64_t) { return route_info(e); });
}

Reponse servir_sel(WifiRuntime& rt, const Requete& requete, const std::string& adresse) {
  return sous_verrou(rt, [&](EtatServeur& e, std::int64_t t) { return route_salt(e, requete.requete, adresse, t); });
}

Reponse servir_vue(WifiRuntime& rt, const Requete& requete, const std::string&) {
  const DemandeVue demande{requete.accepte_gzip, requete.si_aucune_correspondance};
  auto r =
      sous_verrou(rt, [&](EtatServeur& e, std::int64_t t) { return route_snapshot(e, requete.jeton, t, demande); });
  // Hors du verrou : chaque morceau de la vue n'est compressé qu'une fois, au premier qui le demande.
  if (r.statut == 200 && requete.accepte_gzip) http::compresser_corps(r);
  return r;
}

Reponse servir_jonction(WifiRuntime& rt, const Requete& requete, const std::string& adresse) {
  const auto objet = analyser_corps(requete.corps);
  return sous_verrou(rt, [&](EtatServeur& e, std::int64_t t) { return route_rejoindre(e, objet, adresse, t); });
}

Reponse servir_login(WifiRuntime& rt, const Requete& requete, const std::string& adresse) {
  const auto objet = analyser_corps(requete.corps);
  return sous_verrou(rt, [&](EtatServeur& e, std::int64_t t) { return route_login(e, objet, t, adresse); });
}

Reponse servir_deconnexion(WifiRuntime& rt, const Requete& requete, const std::string&) {
  return sous_verrou(rt, [&](EtatServeur& e, std::int64_t) { return route_logout(e, requete.jeton); });
}

Reponse servir_mutation(WifiRuntime& rt, const Requete& requete, const std::string&) {
  const auto objet = analyser_corps(requete.corps);
  return sous_verrou(rt, [&](EtatServeur& e, std::int64_t t) {
    // Le fichier d'état est écrit verrou tenu, avant la réponse : une mutation confirmée y est.
    return route_mutate(e, requete.jeton, objet, t, [&](const std::string& op, const json& entree) {
      return ecrire_etat_anticipe(e, t, op, entree);
    });
  });
}

Reponse servir_fichier(WifiRuntime& rt, const Requete& requete, const std::string&) {
  return fichier_statique(rt.magasin, requete.chemin, requete.accepte_gzip);
}

// Routes du serveur local, dans l'ordre où elles sont cherchées. Les routes à corps lisent du JSON.
constexpr RouteWifi ROUTES[] = {
    {"OPTIONS", "*", 0, false, &servir_options},
    {"GET", "/api/wifi/info", 0, false, &servir_info},
    {"GET", "/api/wifi/salt", 0, false, &servir_sel},
    {"GET", "/api/wifi/snapshot", 0, true, &servir_vue},
    {"POST", "/api/wifi/rejoindre", http::TAILLE_MAX_PETIT_CORPS, false, &servir_jonction},
    {"POST", "/api/wifi/login", http::TAILLE_MAX_PETIT_CORPS, false, &servir_login},
    {"POST", "/api/wifi/logout", 0, false, &servir_deconnexion},
    {"POST", "/api/wifi/mutate", http::TAILLE_MAX_MUTATION, true, &servir_mutation},
    // Tout autre chemin lu est la page (ses fichiers, ou le document pour ses adresses).
    {"GET", "*", 0, false, &servir_fichier},
    {"HEAD", "*", 0, false, &servir_fichier},
};

const RouteWifi* route_de(const Requete& requete) {
  return http::trouver_route(std::span<const RouteWifi>(ROUTES), requete.methode, requete.chemin);
}

// Corps trop gros : un collaborateur connecté lit pourquoi (et son corps est jeté pour qu'il lise
// la réponse) ; un inconnu reçoit le refus court.
http::Examen refus_trop_gros(const RouteWifi& route, std::size_t longueur) {
  http::Examen examen;
  if (route.session) {
    examen.reponse =
        refus(413, "Modification trop volumineuse (plus de " + std::to_string(http::TAILLE_MAX_FICHE / 1024) +
                       " Kio) : raccourcissez les notes ou le texte saisi.");
    examen.corps_a_jeter = longueur;
  } else {
    examen.reponse = refus(413, "Requête trop volumineuse.");
  }
  return examen;
}

} // namespace

Reponse traiter_requete(WifiRuntime& rt, const Requete& requete, const std::string& adresse_client) {
  const auto* route = route_de(requete);
  if (route == nullptr) return reponse_texte(405, "text/plain", "Method Not Allowed");
  return route->traiter(rt, requete, adresse_client);
}

http::Examen examiner_requete(WifiRuntime& rt, const Requete& requete) {
  http::Examen examen;
  // Corps interrompu : la route reçoit ce qui est arrivé (un JSON tronqué vaut un objet vide).
  examen.servir_corps_incomplet = true;
  const auto* route = route_de(requete);
  if (route == nullptr || route->corps_max == 0) return examen; // aucun corps lu
  const auto longueur = requete.longueur_contenu();
  // Un corps text/plain (ou de formulaire) part d'une autre page sans demande préalable du
  // navigateur : les routes JSON refusent tout corps qui ne se déclare pas JSON, un corps sans
  // Content-Type compris (la page en envoie toujours un ; un corps vide passe).
  if (longueur > 0 && !type_json(requete.type_contenu)) {
    examen.reponse = refus(415, "Type de contenu refusé : l'API attend du JSON (application/json).");
    examen.corps_a_jeter = longueur;
    return examen;
  }
  if (route->session) {
    // Authentifiée sur la seule tête : un inconnu ne fait rien lire ni analyser.
    std::lock_guard<std::mutex> garde(rt.verrou);
    auto v = valider_session(rt.etat, requete.jeton, rt.horloge());
    if (!v.position) {
      examen.reponse = refus(401, v.erreur);
      examen.corps_a_jeter = longueur;
      return examen;
    }
  }
  if (longueur > route->corps_max) return refus_trop_gros(*route, longueur);
  examen.longueur_corps = longueur;
  return examen;
}

} // namespace kaldra::wifi

// Sessions des collaborateurs : validation d'un jeton, révocation, liste des appareils, oubli des
// sessions finies ; comptes vus par les routes.
#include "wifi/sessions.hpp"

#include <algorithm>

#include "wifi/outils.hpp"

namespace kaldra::wifi {

// Turns a token into a live session and its account, or into a refusal message, and also ends,
// lists and forgets sessions. A session is matched by the SHA-256 of its token, and its fiche
// carries the times and the revoquee mark that decide whether it still counts. A successful
// validation renews the activity time, which session_active later reads for the listing and the
// pruning. The sessions and accounts sit in a shared EtatServeur, so the caller must hold its
// lock. The public view of an account is cut from a by-value copy.
json vue_publique(json compte) {
  if (compte.is_object()) {
    compte.erase("sel_hex");
    compte.erase("pin_hash_hex");
    compte.erase("mot_de_passe_hash_hex");
  }
  return compte;
}

// The argument must already be in lower case, since only the stored side is converted here. The
// pointer aims into the array and lasts only until the array changes.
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
  // Without a recorded activity the session is not active. An activity later than maintenant gives
  // a negative gap, which passes.
  return present && maintenant - activite <= http::INACTIVITE_MAX_MS;
}

namespace {

// La page du propriétaire révoque par "token" ; une session restaurée depuis le
// fichier n'a plus son jeton (seule l'empreinte est gardée sur disque) : elle
// est alors désignée par "sha256:" suivi de l'empreinte, qui n'ouvre aucune session.
json fiche_listee(const Session& session) {
  // Works on a copy, so the substitute token never enters the stored fiche.
  json fiche = session.fiche;
  if (texte(fiche, "token").empty()) fiche["token"] = "sha256:" + session.empreinte;
  return fiche;
}

} // namespace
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

void revoquer_session(EtatServeur& etat, std::string_view jeton) {
  if (jeton.empty()) return;
  const auto empreinte = sha256_hex(jeton);
  for (auto& s : etat.sessions) {
    // Accepts both forms that fiche_listee can show: the token itself, compared by hash, or
    // "sha256:" plus the stored hash. A session already revoked is skipped, so repeating the call
    // asks for no new file write.
    if ((egal_temps_constant(empreinte, s.empreinte) || egal_temps_constant(jeton, "sha256:" + s.empreinte)) &&
        !est_vrai(s.fiche, "revoquee")) {
      s.fiche["revoquee"] = true;
      etat.fichier_a_ecrire = true;
    }
  }
}

Validation valider_session(EtatServeur& etat, std::string_view jeton, std::int64_t maintenant) {
  Validation v;
  if (jeton.empty()) {
    v.erreur = "Jeton de session manquant.";
    return v;
  }
  // The received text is hashed whatever it looks like, so the "sha256:" form taken from the list
  // is hashed again and does not match its session.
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
    // The mark makes the end final: the session stays refused even if the clock later steps back.
    fiche["revoquee"] = true;
    v.erreur = "Session expirée (durée maximale de 24 heures atteinte).";
    return v;
  }
  const auto activite = membre_ms(fiche, "derniere_activite_ms", present);
  // A clock that moved back counts as zero idle time. With no recorded activity, the whole of
  // maintenant counts as idle.
  const std::int64_t inactivite = present ? std::max<std::int64_t>(0, maintenant - activite) : maintenant;
  if (inactivite > http::INACTIVITE_MAX_MS) {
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
  // Only the idle limit slides forward; expire_le_ms is untouched, so constant use cannot prolong
  // a session past it.
  fiche["derniere_activite_ms"] = maintenant;
  // The position is an index into etat.sessions and goes stale once elaguer_sessions removes
  // entries. The account is a copy and does not follow later changes.
  v.position = position;
  v.compte = *compte;
  return v;
}

void elaguer_sessions(EtatServeur& etat, std::int64_t maintenant) {
  std::erase_if(etat.sessions, [&](const Session& s) {
    bool present = false;
    const auto activite = membre_ms(s.fiche, "derniere_activite_ms", present);
    // Both conditions are needed: a finished session is kept for a while, so valider_session can
    // still say it was revoked instead of unknown.
    return !session_active(s.fiche, maintenant) && maintenant - activite > http::RETENUE_SESSION_FINIE_MS;
  });
}

std::string role_effectif(const json& compte) {
  static constexpr std::string_view roles[] = {"proprietaire", "gestionnaire", "operateur", "lecteur"};
  const auto& role = texte(compte, "role");
  // The comparison is exact, so "Gestionnaire" or a missing role falls back to "lecteur", the last
  // role in the list.
  return std::find(std::begin(roles), std::end(roles), role) != std::end(roles) ? role : std::string("lecteur");
}

} // namespace kaldra::wifi

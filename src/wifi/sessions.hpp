#pragma once
// Sessions des collaborateurs et comptes vus par les routes (verrou tenu par l'appelant).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wifi/etat.hpp"

namespace kaldra::wifi {

// Session non révoquée, pas expirée, active depuis moins de 5 minutes.
bool session_active(const json& fiche, std::int64_t maintenant);
json sessions_actives(const EtatServeur& etat, std::int64_t maintenant);
json statut_serveur(const EtatServeur& etat, bool actif, std::int64_t maintenant);
void revoquer_session(EtatServeur& etat, std::string_view jeton);
json* compte_par_id(json& comptes, std::string_view id);
json* compte_par_identifiant(json& comptes, const std::string& identifiant_minuscule);

// Rôle d'un compte pour les droits : le mot exact d'un rôle connu, sinon "lecteur".
std::string role_effectif(const json& compte);
// Vue publique d'un compte : sans ses empreintes.
json vue_publique(json compte);

// Validation d'une session : position et copie du compte, ou refus (401).
struct Validation {
  std::optional<std::size_t> position;
  json compte;
  std::string erreur;
};
Validation valider_session(EtatServeur& etat, std::string_view jeton, std::int64_t maintenant);
// Oublie les sessions finies dont la dernière activité date de plus d'une heure.
void elaguer_sessions(EtatServeur& etat, std::int64_t maintenant);

} // namespace kaldra::wifi

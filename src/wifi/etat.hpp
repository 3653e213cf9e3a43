#pragma once
// État partagé du serveur local, tenu sous le verrou du runtime : comptes et
// sessions des collaborateurs, instantané publié, file des mutations pour la page
// du propriétaire, compteurs de débit, morceaux de la vue. Les règles qui le lisent
// et l'écrivent sont rangées par sujet : sessions.hpp, vue.hpp, file_mutations.hpp,
// fichier_etat.hpp, routes.hpp ; toutes supposent le verrou tenu par l'appelant.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "http/limites.hpp"
#include "http/reponse.hpp"
#include "wifi/debits.hpp"
#include "wifi/outils.hpp"
#include "wifi/outils_json.hpp"
#include "wifi/tables_publiees.hpp"

namespace kaldra::wifi {

// Version annoncée par /api/wifi/info tant que la page n'a rien publié.
inline constexpr std::string_view VERSION_ANNONCEE_INITIALE = "1.2.0";

struct Session {
  json fiche;            // enregistrement de session ; "token" vide après une restauration
  std::string empreinte; // SHA-256 du jeton, en hexadécimal
};

struct EtatServeur {
  std::string app_nom = "KALDRA";
  std::string app_version = std::string(VERSION_ANNONCEE_INITIALE);
  std::string identifiant_paquet = "com.kaldra.app";
  json comptes = json::array();
  json invitations = json::array();
  json tombstones = json::array();
  std::vector<Session> sessions;
  json file_mutations = json::array();
  // Tirées par la page et pas encore acquittées (écrites dans sa base) : gardées dans le fichier
  // d'état et rendues de nouveau à chaque tirage jusqu'à l'acquittement.
  json file_remise = json::array();
  std::vector<std::string> applied_op_uuids;
  std::string ip = "127.0.0.1";
  json structure = json::object();
  // Tables publiées, chacune gardée en texte (celui de la vue) avec la place de ses fiches.
  TablesPubliees tables;
  std::uint64_t revision = 1;
  // Propre à cette vie de l'hôte : la révision repart du fichier d'état après une coupure et
  // peut désigner d'autres tables qu'avant ; le validateur de la vue porte donc aussi ce préfixe.
  std::string epoque = en_hex(octets_aleatoires(6));
  std::uint16_t port = http::PORT_WIFI_PAR_DEFAUT;
  bool comptes_modifies = false;
  bool invitations_modifies = false;

  // Échecs de connexion par compte réel (clé "id:" + identifiant) : seuls les
  // comptes existants y entrent, rien ne les en chasse.
  Limiteur limiteur_comptes;
  // Échecs par adresse : identifiants inconnus ("connexion:").
  Limiteur limiteur_adresses;
  // Débits (http/limites.hpp) : connexions et lectures du sel par adresse, jonctions par adresse
  // et pour tout le serveur, échecs sur un compte depuis une adresse inconnue de ce compte,
  // mutations par session (clé : empreinte du jeton).
  Seaux connexions_par_adresse{http::CONNEXIONS_RAFALE_PAR_ADRESSE, http::CONNEXIONS_PAR_MINUTE_PAR_ADRESSE};
  Seaux sels_par_adresse{http::SELS_RAFALE_PAR_ADRESSE, http::SELS_PAR_MINUTE_PAR_ADRESSE};
  Seaux jonctions_par_adresse{http::JONCTIONS_RAFALE_PAR_ADRESSE, http::JONCTIONS_PAR_MINUTE_PAR_ADRESSE};
  Seaux jonctions_totales{http::JONCTIONS_RAFALE_TOTALE, http::JONCTIONS_PAR_MINUTE_TOTALES};
  Seaux echecs_par_compte{http::ECHECS_RAFALE_PAR_COMPTE, http::ECHECS_PAR_MINUTE_PAR_COMPTE};
  Seaux mutations_par_session{http::MUTATIONS_RAFALE, http::MUTATIONS_PAR_SECONDE * 60};
  // Défis de connexion ouverts (hexadécimal → identifiant, adresse, expiration) ; chacun ne sert
  // qu'une fois, à la connexion de cet identifiant depuis cette adresse, dans sa durée.
  struct Defi {
    std::string identifiant;
    std::string adresse;
    std::int64_t expire_ms = 0;
  };
  std::unordered_map<std::string, Defi> defis;
  // Adresses d'où chaque compte (identifiant en minuscules) s'est connecté : adresse → instant.
  std::map<std::string, std::map<std::string, std::int64_t>, std::less<>> adresses_connues;

  // Octets JSON des mutations en attente (file + remises non acquittées), par op_uuid et en tout.
  std::unordered_map<std::string, std::size_t> taille_en_attente;
  std::size_t octets_en_attente = 0;

  // op_uuid que portent les fiches et pierres tombales publiées : refait après chaque instantané.
  std::unordered_set<std::string> ops_portes;
  bool ops_portes_a_jour = false;

  // Journal des mutations (fichier "wifi_state.log", ajout seul) : numéro de la dernière ligne,
  // lignes et octets écrits depuis la dernière réécriture complète de l'état.
  std::uint64_t journal_numero = 0;
  std::size_t journal_lignes = 0;
  std::size_t journal_octets = 0;

  // Premiers accès faits ici et pas encore tirés par la page : id du compte →
  // nouvelles empreintes. Un instantané du propriétaire les garde, compte par compte.
  std::map<std::string, json, std::less<>> premiers_acces;

  // Le fichier d'état doit être réécrit (une route ou une commande a changé
  // sessions, opérations appliquées ou révision).
  bool fichier_a_ecrire = false;

  // Vue des tables pour les collaborateurs : la suite de morceaux "tables" + "tombstones" (les
  // textes des tables y sont partagés tels quels), refaite seulement après un changement.
  http::MorceauPartage cache_structure;
  http::MorceauPartage cache_structure_restreinte; // sans signature ni cachet
  http::MorceauPartage cache_tombstones;
  std::vector<http::MorceauPartage> cache_fragment;
};

} // namespace kaldra::wifi

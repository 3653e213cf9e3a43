#pragma once
// Copie durable des données de la page, tenue par l'hôte dans SQLite.
//
// La page (IndexedDB) peut perdre toute sa base après une coupure de courant : le navigateur la
// recrée vide quand il trouve un enregistrement déchiré dans son journal. L'hôte garde donc une
// copie de tout ce que la page stocke, une base SQLite par magasin de la page (la fenêtre de bureau
// et chaque port du mode navigateur sont des magasins différents, jamais mélangés), rangée à côté de
// wifi_state.json. Schéma simple : une table SQLite par table de la page (cle, valeur = JSON de
// l'enregistrement tel que la page l'a rangé), plus `copie_etat` (schéma, magasin, identité du
// magasin de la page, génération).
//
// Chaque transaction de la page qui écrit arrive en un seul « lot » (une commande du pont), appliqué
// dans une seule transaction SQLite (journal WAL, synchronous=FULL : le lot est sur le disque quand
// la commande répond). La génération compte les lots : un lot part de la génération de la copie
// (`de`) et la porte à `a` ; un lot qui ne part pas de la génération stockée est refusé
// (ERREUR_DISCONTINUE), la page reconstruit alors la copie depuis sa base.
//
// Un gros lot (import, restauration) peut arriver en plusieurs « envois » pendant que la page écrit
// encore sa base : le premier ouvre la transaction SQLite (et vérifie la génération), chacun y range
// ses opérations, et le lot final (qui nomme l'envoi) range le reste, pose la génération et valide.
// Rien d'un envoi n'est validé avant ce lot final : toute autre commande (page rechargée, lot
// abandonné), la fermeture ou un arrêt de l'hôte annule la transaction ouverte, et la page renvoie
// alors le lot entier (ERREUR_ENVOI).
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "hote/commandes.hpp"

struct sqlite3;

namespace kaldra::hote {

inline constexpr int SCHEMA_COPIE = 1;
// Début du texte d'erreur d'un lot qui ne suit pas la copie (la page le reconnaît à ce début).
inline constexpr std::string_view ERREUR_DISCONTINUE = "Copie de sécurité à reconstruire";
// Texte d'erreur d'un lot dont les envois ont été annulés : la page renvoie le lot entier.
inline constexpr std::string_view ERREUR_ENVOI = "Copie de sécurité : envoi du lot interrompu";
inline constexpr std::string_view ERREUR_ECRITURE = "Écriture de la copie de sécurité impossible : ";
inline constexpr std::string_view ERREUR_LECTURE = "Lecture de la copie de sécurité impossible : ";
// Au plus tant d'enregistrements par page de lecture.
inline constexpr std::int64_t LIMITE_LECTURE = 5000;

// Dossier des données de l'hôte (celui de wifi_state.json) : LOCALAPPDATA, sinon XDG_DATA_HOME,
// sinon ~/.local/share ; puis "KALDRA" et l'identifiant de l'application.
[[nodiscard]] std::optional<std::filesystem::path> dossier_etat_hote(std::string_view identifiant);
// Fichier de la copie d'un magasin ("fenetre", "navigateur-47819"…).
[[nodiscard]] std::filesystem::path fichier_copie(const std::filesystem::path& dossier, std::string_view magasin);
// Nom de table de la page accepté : minuscules, chiffres et "_", commence par une lettre, au plus
// 64 caractères, jamais un nom réservé à la copie ("copie_…", "sqlite_…").
[[nodiscard]] bool nom_table_valide(std::string_view nom);

class CopieDurable {
 public:
  CopieDurable(std::filesystem::path fichier, std::string magasin);
  ~CopieDurable();
  CopieDurable(const CopieDurable&) = delete;
  CopieDurable& operator=(const CopieDurable&) = delete;

  // État de la copie : {existe, complete, magasin, identite, generation, tables: {nom: nombre},
  // journal: {longueur, empreinte}, mise_de_cote?: {raison, fichier}, controle_en_cours?}. Une copie abîmée
  // (integrity_check), d'un autre schéma ou d'un autre magasin est mise de côté à sa première
  // ouverture et n'est jamais lue : l'état dit alors existe=false et porte `mise_de_cote`.
  [[nodiscard]] nlohmann::json etat();
  // Applique un lot {de, a, identite, operations, reconstruction?} dans une transaction SQLite.
  // operations : ["m", table, cle, json] (ranger), ["s", table, cle] (supprimer), ["v", table] (vider).
  // reconstruction : "debut" (la copie est vidée et prend `identite`, incomplète), "suite",
  // "fin" (la copie redevient complète à la génération `a`). Rend {generation}.
  [[nodiscard]] nlohmann::json appliquer(const nlohmann::json& lot);
  // Début d'un lot envoyé par morceaux : envoi {id, rang, de, a, identite}, rang 0 pour le premier
  // (ouvre la transaction, vérifie la génération comme un lot), puis 1, 2… ; rend {rangs}. Le lot
  // final porte envoi {id, rangs} et ses dernières opérations. Un rang hors suite (hôte relancé,
  // envoi annulé) est refusé par ERREUR_ENVOI.
  [[nodiscard]] nlohmann::json envoyer(const nlohmann::json& envoi, const nlohmann::json& operations);
  // Annule l'envoi `id` s'il est encore ouvert (la page a abandonné sa transaction).
  nlohmann::json abandonner_envoi(std::string_view id);
  // Une page d'une table, par clé croissante après `apres` : {valeurs: "[…]" (texte JSON), dernier, fin}.
  [[nodiscard]] nlohmann::json lire(std::string_view table, const std::string& apres, std::int64_t limite);
  // Les enregistrements de `cles` (au plus LIMITE_LECTURE), dans leur ordre : {valeurs: "[…]" (texte
  // JSON, null pour une clé absente), generation}. La page s'en sert pour défaire un lot que l'hôte a refusé.
  [[nodiscard]] nlohmann::json lire_cles(std::string_view table, const nlohmann::json& cles);
  // Fin du contrôle d'intégrité lancé au démarrage, sans l'attendre : {fini: false} tant qu'il
  // tourne ; puis {fini: true, abimee, mise_de_cote?} — abimee quand la copie vient d'être mise de
  // côté à cet appel (la page la refait depuis sa base et le dit aussitôt).
  [[nodiscard]] nlohmann::json controle();
  // Met la copie de côté sous un nom daté (raison : "abimee", "etrangere"…) ; rend le nom donné.
  [[nodiscard]] std::string mettre_de_cote(std::string_view raison);

  [[nodiscard]] const std::filesystem::path& fichier() const { return fichier_; }
  // Contrôle la copie existante (integrity_check) sur un fil à part et sur sa propre connexion, dès
  // le démarrage de l'hôte : l'état de la copie (schéma, magasin, génération, nombres) se lit sans
  // l'attendre ; toute lecture ou écriture des données l'attend, et une copie abîmée est mise de côté
  // avant d'être lue ou écrite.
  void controler_en_arriere_plan();

 private:
  enum class Controle { non_lance, en_cours, fini };
  void ouvrir_si_besoin(bool creer);
  // Le contrôle d'intégrité fait (attendu, ou fait ici s'il n'a pas été lancé) ; une copie abîmée
  // est mise de côté. Rend vrai quand elle vient de l'être. Verrou tenu.
  bool exiger_integrite();
  // Attend la fin du contrôle lancé sur son fil (sans effet sinon).
  void attendre_controle();
  void fermer();
  std::string mettre_de_cote_verrou_tenu(std::string_view raison);
  [[nodiscard]] nlohmann::json lire_resume();
  // Annule la transaction d'un envoi encore ouvert. Verrou tenu.
  void abandonner_envoi_verrou_tenu();
  // L'état de la copie quand un lot parti de `de` pour `identite` la suit ; sinon ERREUR_DISCONTINUE.
  std::map<std::string, std::string> exiger_suite_verrou_tenu(std::int64_t de, const std::string& identite);
  // Range les opérations (vérifiées) dans la transaction en cours.
  void ranger_operations_verrou_tenu(const nlohmann::json& operations);

  // Lot en cours d'envoi : sa transaction SQLite est ouverte sur base_.
  struct Envoi {
    std::string id;
    std::int64_t rangs = 0;
    std::int64_t de = 0;
    std::int64_t a = 0;
    std::string identite;
  };

  std::filesystem::path fichier_;
  std::string magasin_;
  sqlite3* base_ = nullptr;
  // Forme (schéma, magasin) contrôlée à l'ouverture ; intégrité contrôlée à part.
  bool forme_verifiee_ = false;
  bool integrite_verifiee_ = false;
  nlohmann::json mise_de_cote_;
  std::optional<Envoi> envoi_;
  std::mutex verrou_;
  std::mutex verrou_controle_;
  std::condition_variable fin_controle_;
  Controle controle_etat_ = Controle::non_lance;
  std::string raison_controle_;
  std::thread controle_;
};

// Les commandes du pont : copie_etat, copie_controle, copie_appliquer {lot}, copie_envoyer {envoi, operations},
// copie_abandonner_envoi {id}, copie_lire {table, apres, limite},
// copie_lire_cles {table, cles}, copie_mettre_de_cote {raison}. Sans copie (aucun dossier de données), elles répondent une erreur.
void enregistrer_commandes_copie(RegistreCommandes& registre, std::shared_ptr<CopieDurable> copie);

} // namespace kaldra::hote

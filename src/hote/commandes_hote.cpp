/*
 * Saves files sent by the page as base64 and opens saved files or WhatsApp links, through commands
 * registered at the end. A file arrives whole in one call, or in chunks: opening gives a random
 * token, each chunk is appended to a neighbour file, then finishing renames it or abandoning
 * deletes it. Two locks are used and not nested: verrou_ecriture() covers the cleanup and the
 * renames for the whole process, while verrou_ covers the table of open writes and is released
 * before the disk is touched.
 */
#include "hote/commandes_hote.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "http/texte.hpp"
#include "plateforme/aleatoire.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"

namespace kaldra::hote {

namespace {

// Gives 0 to 63 for the standard alphabet and -1 for the rest, including '-' and '_' of the URL
// variant.
int valeur_base64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Deux enregistrements vers le même chemin s'écrivent l'un après l'autre.
std::mutex& verrou_ecriture() {
  static std::mutex verrou;
  return verrou;
}

// Fichiers voisins laissés par une écriture coupée (hôte tué, courant coupé) : retirés au premier
// enregistrement de cette vie de l'hôte dans le dossier, verrou d'écriture tenu (aucune écriture
// de cet hôte n'y est alors en cours). Un échec ici n'empêche pas l'enregistrement.
void retirer_partiels_oublies(const std::filesystem::path& dossier) {
  static std::set<std::filesystem::path> nettoyes;
  // The set has no lock of its own and relies on the caller's. One pass per folder is also a
  // necessity: later on, a .partiel file may belong to a chunked write still open. The folder is
  // marked before the pass, so a failed pass is not tried again.
  if (!nettoyes.insert(dossier).second) return;
  std::error_code ec;
  // The error_code forms do not throw: an unreadable folder gives an empty loop, and an error on
  // the way ends it.
  for (std::filesystem::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
    const auto nom = plateforme::texte_utf8(it->path().filename());
    std::error_code ignore;
    if (nom.size() > SURCOUT_PARTIEL && nom.front() == '.' && nom.ends_with(".partiel") &&
        it->is_regular_file(ignore)) {
      std::filesystem::remove(it->path(), ignore);
    }
  }
}

// The reference points into arguments and lives no longer than that object. at() finds the key
// because the registry has checked the required names before running the command; null is refused
// like any other value that is not text.
const std::string& texte_argument(const nlohmann::json& arguments, const char* commande, const char* nom) {
  const auto& valeur = arguments.at(nom);
  if (!valeur.is_string()) {
    throw ErreurCommande(std::string("Argument invalide pour la commande ") + commande + " : " + nom);
  }
  return valeur.get_ref<const std::string&>();
}

} // namespace

// Each character adds 6 bits and a byte leaves as soon as 8 are waiting. For "TWE=": T=19 and W=22
// give 1238 on 12 bits, and 1238 >> 4 is 77, 'M'; E=4 gives 79236 with 10 bits waiting, and (79236
// >> 2) & 0xFF is 97, 'a'. The '=' ends the reading and the 2 bits left are dropped.
std::string decoder_base64(std::string_view texte) {
  std::string octets;
  // Four characters make three bytes; the extra 3 cover an incomplete last group.
  octets.reserve(texte.size() / 4 * 3 + 3);
  std::uint32_t accumulateur = 0;
  int bits = 0;
  for (const char c : texte) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    const int valeur = valeur_base64(c);
    if (valeur < 0) throw ErreurCommande(std::string(ERREUR_BASE64));
    // Bits already sent out are pushed off the top of the unsigned value, or masked by 0xFF below,
    // so the accumulator needs no reset.
    accumulateur = (accumulateur << 6) | static_cast<std::uint32_t>(valeur);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      octets += static_cast<char>((accumulateur >> bits) & 0xFF);
    }
  }
  return octets;
}

bool lien_whatsapp_accepte(std::string_view url) { return url.starts_with(PREFIXE_WHATSAPP); }

// Gathers the platform access used here in one object, so that the functions below go through it.
// Variables are read again at each call, whereas the temporary folder is fixed when the object is
// built.
Systeme systeme_reel() {
  return Systeme{
      .variable = [](std::string_view nom) { return plateforme::lire_variable(nom); },
      .lancer = [](const std::vector<std::string>& arguments) { return plateforme::lancer_detache(arguments); },
      .commande_ouverture = [](const std::string& cible) { return plateforme::commande_ouverture(cible); },
      .temporaire = plateforme::dossier_temporaire(),
  };
}

// The first variable found wins. With only HOME=/home/a the result is /home/a/Documents;
// LOCALAPPDATA is used as it is, without Documents; with none of them the temporary folder serves.
std::filesystem::path choisir_dossier_cible(const Systeme& systeme) {
  if (auto profil = systeme.variable("USERPROFILE")) return plateforme::chemin_utf8(*profil) / "Documents";
  if (auto local = systeme.variable("LOCALAPPDATA")) return plateforme::chemin_utf8(*local);
  // Hors Windows : le dossier Documents de l'utilisateur.
  if (auto maison = systeme.variable("HOME")) return plateforme::chemin_utf8(*maison) / "Documents";
  return systeme.temporaire;
}

std::string enregistrer_fichier_local(const Systeme& systeme, std::string_view dossier_app,
                                      std::string_view nom_fichier, std::string_view contenu_base64,
                                      bool ouvrir_apres) {
  const auto dossier = nettoyer_nom(dossier_app, DOSSIER_PAR_DEFAUT);
  // Le fichier voisin "." + nom + ".partiel" doit tenir lui aussi dans la limite du système.
  const auto fichier =
      raccourcir_nom(nettoyer_nom(nom_fichier, FICHIER_PAR_DEFAUT), LONGUEUR_MAX_NOM - SURCOUT_PARTIEL);
  const auto octets = decoder_base64(contenu_base64); // avant de toucher au disque

  std::error_code erreur;
  // Made absolute so that the path returned to the page and the one opened do not depend on the
  // current directory.
  auto cible = std::filesystem::absolute(choisir_dossier_cible(systeme) / dossier, erreur);
  if (erreur) throw ErreurCommande("Création dossier impossible : " + plateforme::description_erreur(erreur));
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(cible, erreur);
  if (erreur) throw ErreurCommande("Création dossier impossible : " + plateforme::description_erreur(erreur));
  const auto chemin = cible / fichier;

  {
    // Écrit à côté puis renomme : une écriture interrompue (disque plein, fermeture)
    // laisse l'ancien fichier intact. Un nom nettoyé ne commence jamais par ".".
    const std::lock_guard garde(verrou_ecriture());
    retirer_partiels_oublies(cible);
    // A value here is the failure text; this erreur hides the error_code above. The neighbour sits
    // in the target folder, which keeps the rename on the same volume.
    if (auto erreur = plateforme::ecrire_par_renommage(chemin, cible / ("." + fichier + ".partiel"), octets)) {
      throw ErreurCommande("Écriture fichier impossible : " + *erreur);
    }
  }

  if (ouvrir_apres) {
    // Un échec de l'ouverture n'annule pas l'enregistrement.
    (void)systeme.lancer(systeme.commande_ouverture(plateforme::texte_utf8(chemin)));
  }
  // This text goes into a JSON value, and nlohmann by default throws when serialising invalid
  // UTF-8. Only the answer is adapted, not the name on disk.
  return http::utf8_assaini(plateforme::texte_utf8(chemin));
}

std::string EcrituresParMorceaux::ouvrir(std::string_view dossier_app, std::string_view nom_fichier) {
  std::array<std::byte, 16> hasard{};
  plateforme::remplir_aleatoire(hasard);
  static constexpr std::string_view CHIFFRES = "0123456789abcdef";
  std::string jeton;
  // High half first: 0xA3 gives "a3", so 16 bytes make a token of 32 characters.
  for (const auto octet : hasard) {
    jeton += CHIFFRES[std::to_integer<unsigned>(octet) >> 4];
    jeton += CHIFFRES[std::to_integer<unsigned>(octet) & 0xF];
  }
  const auto dossier = nettoyer_nom(dossier_app, DOSSIER_PAR_DEFAUT);
  // Voisin "." + nom + "-" + 8 chiffres + ".partiel" : deux écritures du même nom ne se gênent pas.
  const auto fichier =
      raccourcir_nom(nettoyer_nom(nom_fichier, FICHIER_PAR_DEFAUT), LONGUEUR_MAX_NOM - SURCOUT_PARTIEL - 9);
  std::error_code erreur;
  auto cible = std::filesystem::absolute(choisir_dossier_cible(*systeme_) / dossier, erreur);
  if (erreur) throw ErreurCommande("Création dossier impossible : " + plateforme::description_erreur(erreur));
  std::filesystem::create_directories(cible, erreur);
  if (erreur) throw ErreurCommande("Création dossier impossible : " + plateforme::description_erreur(erreur));
  // True means that no chunk has been written yet; the 0 is provisional, the real rank being given
  // under the lock.
  Ecriture nouvelle{cible / fichier, cible / ("." + fichier + "-" + jeton.substr(0, 8) + ".partiel"), true, 0};
  {
    // Le ménage des voisins oubliés passe avant que le nôtre n'existe.
    const std::lock_guard garde(verrou_ecriture());
    retirer_partiels_oublies(cible);
  }
  // Done before the write enters the table: if the neighbour file cannot be prepared, the page
  // learns it now and no token stays behind.
  if (auto echec = plateforme::ajouter_au_partiel(nouvelle.partiel, {}, true)) {
    throw ErreurCommande("Écriture fichier impossible : " + *echec);
  }
  std::optional<Ecriture> evincee;
  {
    const std::lock_guard garde(verrou_);
    // Une page rechargée en pleine écriture ne la reprend jamais : au-delà du plafond, la plus
    // ancienne est abandonnée.
    if (ecritures_.size() >= http::ECRITURES_OUVERTES_MAX) {
      // Keys are random, so their order says nothing about age: the smallest rank is searched for.
      // With ranks 5, 3 and 9, the write ranked 3 goes.
      auto plus_ancienne = ecritures_.begin();
      for (auto it = ecritures_.begin(); it != ecritures_.end(); ++it) {
        if (it->second.ordre < plus_ancienne->second.ordre) plus_ancienne = it;
      }
      // Moved out so that its file can be deleted once the lock is released.
      evincee = std::move(plus_ancienne->second);
      ecritures_.erase(plus_ancienne);
    }
    // Incremented under the lock, so ranks are distinct and a smaller one means an older write.
    nouvelle.ordre = ++compteur_;
    ecritures_.emplace(jeton, std::move(nouvelle));
  }
  // The evicted token is now unknown: its next chunk will be refused. If the deletion fails, the
  // cleanup of a later run can still remove the file.
  if (evincee) {
    std::error_code ignore;
    std::filesystem::remove(evincee->partiel, ignore);
  }
  return jeton;
}

// Finding and erasing happen under one lock, so of two calls ending the same write, one gets the
// entry and the other gets the error. It takes verrou_ itself and must be called without it.
EcrituresParMorceaux::Ecriture EcrituresParMorceaux::retirer(const std::string& jeton) {
  Ecriture e;
  {
    const std::lock_guard garde(verrou_);
    const auto it = ecritures_.find(jeton);
    if (it == ecritures_.end()) throw ErreurCommande(std::string(ERREUR_ECRITURE_INCONNUE));
    e = std::move(it->second);
    ecritures_.erase(it);
  }
  return e;
}

// The path and flag are copied under the lock, then decoding and writing go on without it, so a
// slow disk does not hold up other writes. Chunks are appended as they come: the caller must send
// them in file order, one after the other.
void EcrituresParMorceaux::ecrire(const std::string& jeton, std::string_view contenu_base64) {
  std::filesystem::path partiel;
  bool vide = false;
  {
    const std::lock_guard garde(verrou_);
    const auto it = ecritures_.find(jeton);
    if (it == ecritures_.end()) throw ErreurCommande(std::string(ERREUR_ECRITURE_INCONNUE));
    partiel = it->second.partiel;
    vide = it->second.vide;
  }
  std::string octets;
  try {
    // Checked on the encoded text, before the memory for decoding is reserved; being inside the
    // try, it also abandons the write.
    if (contenu_base64.size() > http::TAILLE_MAX_MORCEAU_BASE64) throw ErreurCommande("Morceau de fichier trop gros");
    // Each chunk is decoded alone, and leftover bits do not pass to the next one. "TWFu" cut into
    // "TW" and "Fu" would give 'M' and a wrong byte, so a long text must be cut at multiples of 4
    // characters.
    octets = decoder_base64(contenu_base64);
  } catch (const ErreurCommande&) {
    // Un morceau illisible rend tout le fichier faux : l'écriture est abandonnée.
    const auto e = retirer(jeton);
    std::error_code ignore;
    std::filesystem::remove(e.partiel, ignore);
    throw;
  }
  if (auto echec = plateforme::ajouter_au_partiel(partiel, octets, vide)) {
    // The content can no longer be complete, so the token is withdrawn and later chunks are
    // refused.
    try {
      (void)retirer(jeton);
    } catch (const ErreurCommande&) { // NOLINT(bugprone-empty-catch) : déjà retirée par un abandon
    }
    throw ErreurCommande("Écriture fichier impossible : " + *echec);
  }
  const std::lock_guard garde(verrou_);
  // Searched again because the entry may have been abandoned or evicted while the lock was free.
  if (const auto it = ecritures_.find(jeton); it != ecritures_.end()) it->second.vide = false;
}

// The entry is withdrawn first, so a token serves once, even when the rename fails: the page must
// then start again from the opening.
std::string EcrituresParMorceaux::terminer(const std::string& jeton, bool ouvrir_apres) {
  const auto e = retirer(jeton);
  {
    // Same lock as the single-call save, since both may target the same final path.
    const std::lock_guard garde(verrou_ecriture());
    if (auto echec = plateforme::renommer_apres_ecriture(e.partiel, e.chemin)) {
      throw ErreurCommande("Écriture fichier impossible : " + *echec);
    }
  }
  if (ouvrir_apres) (void)systeme_->lancer(systeme_->commande_ouverture(plateforme::texte_utf8(e.chemin)));
  return http::utf8_assaini(plateforme::texte_utf8(e.chemin));
}

// An unknown token is accepted silently, so the page can abandon twice, or after a failure that
// already withdrew the write.
void EcrituresParMorceaux::abandonner(const std::string& jeton) {
  Ecriture e;
  try {
    e = retirer(jeton);
  } catch (const ErreurCommande&) {
    return; // rien à abandonner
  }
  std::error_code ignore;
  std::filesystem::remove(e.partiel, ignore);
}

std::size_t EcrituresParMorceaux::ouvertes() const {
  const std::lock_guard garde(verrou_);
  return ecritures_.size();
}

void ouvrir_url_externe(const Systeme& systeme, const std::string& url) {
  if (!lien_whatsapp_accepte(url)) {
    throw ErreurCommande("Lien refusé : seule l'ouverture de WhatsApp à la demande de l'utilisateur est autorisée.");
  }
  // Unlike the opening after a save, a failure is reported here, because opening is all that was
  // asked.
  if (auto erreur = systeme.lancer(systeme.commande_ouverture(url))) {
    throw ErreurCommande("Ouverture externe impossible : " + *erreur);
  }
}

void enregistrer_commandes_hote(RegistreCommandes& registre, Systeme systeme) {
  // The commands outlive this function inside the registry, so they share ownership of the object
  // instead of referring to the parameter.
  auto partage = std::make_shared<const Systeme>(std::move(systeme));
  registre.enregistrer(
      {"enregistrer_fichier_local",
       {"dossierApp", "nomFichier", "contenuBase64", "ouvrirApres"},
       [partage](const nlohmann::json& arguments) -> nlohmann::json {
         // Null passes the registry's presence check and counts as false; the text "true" is
         // refused, before anything is written.
         const auto& ouvrir = arguments.at("ouvrirApres");
         if (!ouvrir.is_boolean() && !ouvrir.is_null()) {
           throw ErreurCommande("Argument invalide pour la commande enregistrer_fichier_local : ouvrirApres");
         }
         return enregistrer_fichier_local(*partage,
                                          texte_argument(arguments, "enregistrer_fichier_local", "dossierApp"),
                                          texte_argument(arguments, "enregistrer_fichier_local", "nomFichier"),
                                          texte_argument(arguments, "enregistrer_fichier_local", "contenuBase64"),
                                          ouvrir.is_boolean() && ouvrir.get<bool>());
       }});
  // One table for the four chunk commands, without which a token given at opening would be unknown
  // to the others.
  auto ecritures = std::make_shared<EcrituresParMorceaux>(partage);
  registre.enregistrer({"ouvrir_ecriture_fichier",
                        {"dossierApp", "nomFichier"},
                        [ecritures](const nlohmann::json& arguments) -> nlohmann::json {
                          return ecritures->ouvrir(texte_argument(arguments, "ouvrir_ecriture_fichier", "dossierApp"),
                                                   texte_argument(arguments, "ouvrir_ecriture_fichier", "nomFichier"));
                        }});
  registre.enregistrer({"ecrire_morceau_fichier",
                        {"ecriture", "contenuBase64"},
                        [ecritures](const nlohmann::json& arguments) -> nlohmann::json {
                          ecritures->ecrire(texte_argument(arguments, "ecrire_morceau_fichier", "ecriture"),
                                            texte_argument(arguments, "ecrire_morceau_fichier", "contenuBase64"));
                          return nullptr;
                        }});
  registre.enregistrer({"terminer_ecriture_fichier",
                        {"ecriture", "ouvrirApres"},
                        [ecritures](const nlohmann::json& arguments) -> nlohmann::json {
                          // Checked before terminer withdraws the entry: a wrong type leaves the
                          // write open, and the page can call again.
                          const auto& ouvrir = arguments.at("ouvrirApres");
                          if (!ouvrir.is_boolean() && !ouvrir.is_null()) {
                            throw ErreurCommande(
                                "Argument invalide pour la commande terminer_ecriture_fichier : ouvrirApres");
                          }
                          return ecritures->terminer(texte_argument(arguments, "terminer_ecriture_fichier", "ecriture"),
                                                     ouvrir.is_boolean() && ouvrir.get<bool>());
                        }});
  registre.enregistrer(
      {"abandonner_ecriture_fichier", {"ecriture"}, [ecritures](const nlohmann::json& arguments) -> nlohmann::json {
         ecritures->abandonner(texte_argument(arguments, "abandonner_ecriture_fichier", "ecriture"));
         return nullptr;
       }});
  registre.enregistrer({"ouvrir_url_externe", {"url"}, [partage](const nlohmann::json& arguments) -> nlohmann::json {
                          ouvrir_url_externe(*partage, texte_argument(arguments, "ouvrir_url_externe", "url"));
                          return nullptr;
                        }});
}

} // namespace kaldra::hote

// Démarrage de l'hôte : contexte sur un fil à grande pile, état du serveur du
// réseau local, les commandes (fichiers, liens, serveur, copie durable), puis la fenêtre (ou le mode navigateur).
#include <charconv>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hote/commandes.hpp"
#include "hote/commandes_hote.hpp"
#include "hote/contexte.hpp"
#include "hote/copie_durable.hpp"
#include "hote/copie_publication.hpp"
#include "hote/fenetre_edge.hpp"
#include "hote/mode_navigateur.hpp"
#include "hote/pont_fenetre.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fenetre.hpp"
#include "plateforme/fil.hpp"
#include "plateforme/memoire.hpp"
#include "wifi/commandes_wifi.hpp"
#include "wifi/publication_copie.hpp"

namespace {

constexpr std::string_view ERREUR_DEMARRAGE = "Erreur au démarrage de l'application KALDRA";
constexpr std::string_view USAGE = "Usage : kaldra-lumessa [--navigateur [--port-local N] [--sans-ouvrir]]\n";
constexpr std::size_t PILE_CONTEXTE = std::size_t{8} * 1024 * 1024;

struct Options {
  bool navigateur = false;
  bool ouvrir = true;
  std::uint16_t port = kaldra::hote::PORT_PAR_DEFAUT;
  std::optional<std::string> script_fumee;
};

std::optional<Options> lire_options(const std::vector<std::string_view>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto a = arguments[i];
    if (a == "--navigateur") {
      options.navigateur = true;
    } else if (a == "--sans-ouvrir") {
      options.ouvrir = false;
    } else if ((a == "--port-local" || a == "--test-fumee") && i + 1 == arguments.size()) {
      std::cerr << "Valeur manquante après " << a << "\n" << USAGE;
      return std::nullopt;
    } else if (a == "--port-local") {
      const auto texte = arguments[++i];
      unsigned valeur = 0;
      const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
      if (erreur != std::errc() || fin != texte.data() + texte.size() || valeur == 0 || valeur > 65535) {
        std::cerr << "Port invalide pour --port-local : " << texte << " (attendu : 1 à 65535)\n";
        return std::nullopt;
      }
      options.port = static_cast<std::uint16_t>(valeur);
    } else if (a == "--test-fumee") {
      options.script_fumee = std::string(arguments[++i]);
    } else {
      std::cerr << "Option inconnue : " << a << "\n" << USAGE;
      return std::nullopt;
    }
  }
  return options;
}

std::string lire_script(const std::string& chemin) {
  std::ifstream entree(chemin, std::ios::binary);
  if (!entree) throw std::runtime_error("script de test illisible : " + chemin);
  return {std::istreambuf_iterator<char>(entree), std::istreambuf_iterator<char>()};
}

// La fenêtre ne connaît ni le magasin ni les commandes : elle reçoit ces trois appels.
kaldra::plateforme::AppelsFenetre appels_fenetre(const kaldra::hote::MagasinActifs& magasin,
                                                 const kaldra::hote::RegistreCommandes& registre,
                                                 kaldra::wifi::ArretServeurWifi& arret_serveur) {
  return {
      .servir = [&magasin](std::string_view chemin) -> std::optional<kaldra::plateforme::FichierPage> {
        auto actif = magasin.lire(chemin);
        if (!actif) return std::nullopt;
        return kaldra::plateforme::FichierPage{std::move(actif->octets), std::move(actif->type_contenu)};
      },
      .appeler = [&registre](std::string_view message) { return kaldra::hote::repondre_au_pont(registre, message); },
      .fermee = [&arret_serveur] { arret_serveur.arreter(); },
  };
}

} // namespace

int main(int argc, char** argv) {
  kaldra::plateforme::relier_console_parente();
  kaldra::plateforme::rendre_gros_blocs_des_leur_liberation();
  const auto options = lire_options(std::vector<std::string_view>(argv + 1, argv + argc));
  if (!options) return 2;

  try {
    // 1. Contexte (configuration + magasin embarqué) sur un fil à pile de 8 Mio.
    kaldra::hote::Contexte contexte;
    kaldra::plateforme::executer_sur_fil(PILE_CONTEXTE,
                                         [&contexte] { contexte = kaldra::hote::construire_contexte(); });

    // 2. État du serveur du réseau local, créé arrêté, partagé par ses commandes.
    auto runtime = kaldra::wifi::creer_wifi_runtime();

    // 3. Les commandes.
    kaldra::hote::RegistreCommandes registre;
    kaldra::hote::enregistrer_commandes_hote(registre, kaldra::hote::systeme_reel());
    kaldra::wifi::enregistrer_commandes_wifi(registre, runtime, *contexte.magasin);
    // Copie durable des données de la page : une par magasin de la page. La fenêtre a son profil ;
    // en mode navigateur, la base du navigateur dépend du port (origine), donc la copie aussi.
    std::shared_ptr<kaldra::hote::CopieDurable> copie;
    if (const auto dossier = kaldra::hote::dossier_etat_hote(contexte.configuration.identifiant)) {
      const auto magasin = options->navigateur ? "navigateur-" + std::to_string(options->port) : std::string("fenetre");
      copie = std::make_shared<kaldra::hote::CopieDurable>(kaldra::hote::fichier_copie(*dossier, magasin), magasin);
      copie->controler_en_arriere_plan();
    }
    kaldra::hote::enregistrer_commandes_copie(registre, copie);
    // La vue partagée peut être faite depuis cette copie (la page n'envoie alors que les noms des tables).
    kaldra::wifi::LecteurCopie lecteur;
    if (copie) {
      lecteur = [fichier = copie->fichier()](std::string_view identite, std::int64_t generation, std::string_view table,
                                             const std::function<void(std::string_view)>& rappel) {
        kaldra::hote::parcourir_table_copie(fichier, identite, generation, table, rappel);
      };
    }
    kaldra::wifi::enregistrer_publication_copie(registre, runtime, std::move(lecteur));

    // Fenêtre fermée (ou fin de main) : le serveur du réseau local s'arrête avant que le
    // magasin qu'il sert ne disparaisse.
    kaldra::wifi::ArretServeurWifi arret_serveur(runtime);

    // 4. La fenêtre (ou la page dans le navigateur du système).
    if (options->navigateur) {
      return kaldra::hote::executer_mode_navigateur(*contexte.magasin, registre,
                                                    contexte.configuration.politique_contenu,
                                                    {options->port, options->ouvrir, nullptr});
    }
    const auto& config = contexte.configuration;
    kaldra::plateforme::ParametresFenetre parametres{
        .titre = std::string(config.titre),
        .largeur = config.largeur,
        .hauteur = config.hauteur,
        .largeur_min = config.largeur_min,
        .hauteur_min = config.hauteur_min,
        .document = std::string(config.document_depart),
        .politique_contenu = std::string(config.politique_contenu),
        .dossier_donnees = kaldra::plateforme::dossier_donnees_application(),
        .port_local = options->port,
        .script_fumee = options->script_fumee ? std::optional(lire_script(*options->script_fumee)) : std::nullopt,
    };
    if (!kaldra::plateforme::vue_web_integree()) {
      return kaldra::hote::executer_fenetre_edge(parametres, *contexte.magasin, registre,
                                                 [&arret_serveur] { arret_serveur.arreter(); });
    }
    return kaldra::plateforme::executer_fenetre(parametres, appels_fenetre(*contexte.magasin, registre, arret_serveur));
  } catch (const std::exception& e) {
    // 5. Échec du contexte ou de la fenêtre.
    std::cerr << ERREUR_DEMARRAGE << " : " << e.what() << std::endl;
    return 1;
  }
}

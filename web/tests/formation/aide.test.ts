import { describe, expect, it } from 'vitest';
import { CATALOGUE, module_par_id } from '../../src/donnees/catalogue';
import type { DefinitionModule } from '../../src/donnees/types-catalogue';
import { CARTES_PRISE_EN_MAIN, carte_aide_module, onglets_aide, segments } from '../../src/formation/aide';

const texte = (s: { texte: string }[]) => s.map((x) => x.texte).join('');
const gras = (s: { texte: string; gras?: boolean }[]) => s.filter((x) => x.gras).map((x) => x.texte);

describe('aide hors ligne', () => {
  it('onglets : « Prise en main » puis un par module dans l\'ordre du catalogue, nom court sinon nom', () => {
    const sansCourt = { ...CATALOGUE[4], nomCourt: undefined };
    const o = onglets_aide([...CATALOGUE.slice(0, 4), sansCourt]);
    expect(o.map((x) => x.libelle)).toEqual(['Prise en main', 'Clientes & RDV', 'Prestations', 'Équipe & Fauteuils', 'Stocks Beauté', CATALOGUE[4].nom]);
    expect(o.slice(1).map((x) => x.id)).toEqual(CATALOGUE.map((m) => m.id));
  });

  it('module1 : champs obligatoires dans l\'ordre du catalogue, document, bouton', () => {
    const c = carte_aide_module(module_par_id('module1')!);
    expect(c.titre).toBe('Module : Clientes et rendez-vous salon');
    expect(c.ligne).toBe('Objet géré : Cliente / Rendez-vous · Document associé : Fiche cliente et suivi capillaire A4.');
    expect(texte(c.etapes[1])).toBe(
      'Renseignez les champs obligatoires : N° dossier / RDV, Nom complet de la cliente, Téléphone WhatsApp, Date du rendez-vous, ' +
        'Type de prestation, Prestation souhaitée, Coiffeuse / Maquilleuse, Tarif convenu (FCFA), Acompte versé (FCFA), Statut.',
    );
    expect(c.bouton).toBe('Ouvrir Clientes et rendez-vous salon');
    expect(c.etapes).toHaveLength(4);
  });

  it('module sans document ni champ obligatoire : « Document A4 » et les quatre premiers champs', () => {
    const m = {
      ...module_par_id('module3')!,
      documents: [],
      champs: module_par_id('module3')!.champs.map((ch) => ({ ...ch, obligatoire: false })),
    } as DefinitionModule;
    const c = carte_aide_module(m);
    expect(c.ligne).toMatch(/· Document associé : Document A4\.$/);
    expect(texte(c.etapes[1])).toBe(`Renseignez les champs obligatoires : ${m.champs.slice(0, 4).map((ch) => ch.libelle).join(', ')}.`);
  });

  it('mots en gras des textes fixes', () => {
    const c = carte_aide_module(module_par_id('module2')!);
    expect(gras(c.etapes[2])).toEqual(['Ouvrir', 'Aperçu A4', 'Imprimer', 'Exporter en PDF']);
    expect(gras(c.etapes[3])).toEqual(['Fiche vierge', 'CSV']);
    expect(gras(CARTES_PRISE_EN_MAIN[1].texte)).toEqual(['Paramètres']);
    expect(texte(CARTES_PRISE_EN_MAIN[1].texte)).toMatch(/^Dans Paramètres, exportez régulièrement/);
    expect(segments('a *b* c')).toEqual([{ texte: 'a ' }, { texte: 'b', gras: true }, { texte: ' c' }]);
  });
});

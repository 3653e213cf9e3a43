// Les plus grands fichiers et les plus longues fonctions de la page (web/src) et de l'hôte (src/),
// en lignes. Usage : node web/scripts/tailles.mjs [racine du dépôt] [nombre par liste, 12 par défaut]
// Fonctions de la page : déclarations, fonctions fléchées et expressions de fonction nommées par leur
// variable ou leur propriété (le compilateur TypeScript les trouve). Fonctions de l'hôte : une tête
// suivie d'une accolade à la profondeur zéro d'un espace de noms, jusqu'à l'accolade qui la ferme.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const racine = path.resolve(process.argv[2] ?? path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..'));
const n = Number(process.argv[3] ?? 12);
const ts = createRequire(path.join(racine, 'web', 'package.json'))('typescript');

function fichiers(dossier, extensions) {
  const liste = [];
  const parcourir = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) parcourir(p);
      else if (extensions.some((x) => e.name.endsWith(x))) liste.push(p);
    }
  };
  parcourir(dossier);
  return liste;
}

const lignes = (texte) => texte.split('\n').length - (texte.endsWith('\n') ? 1 : 0);

function fonctions_ts(fichier) {
  const texte = fs.readFileSync(fichier, 'utf8');
  const sf = ts.createSourceFile(fichier, texte, ts.ScriptTarget.Latest, true, fichier.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const r = [];
  const ligne = (pos) => sf.getLineAndCharacterOfPosition(pos).line + 1;
  const visite = (noeud) => {
    let nom = null;
    if ((ts.isFunctionDeclaration(noeud) || ts.isMethodDeclaration(noeud)) && noeud.name) nom = noeud.name.getText(sf);
    if ((ts.isArrowFunction(noeud) || ts.isFunctionExpression(noeud)) && noeud.parent) {
      const p = noeud.parent;
      if (ts.isVariableDeclaration(p) || ts.isPropertyAssignment(p) || ts.isPropertyDeclaration(p)) nom = p.name.getText(sf);
    }
    if (nom) r.push({ nom, lignes: ligne(noeud.getEnd()) - ligne(noeud.getStart(sf)) + 1 });
    ts.forEachChild(noeud, visite);
  };
  visite(sf);
  return r;
}

/** Fonctions C++ : têtes à la profondeur d'un espace de noms (ni classe, ni corps de fonction). */
function fonctions_cpp(fichier) {
  const texte = fs.readFileSync(fichier, 'utf8');
  // Commentaires, chaînes et caractères vidés (les lignes restent) : leurs accolades ne comptent pas.
  const net = texte
    .replace(/\/\*[\s\S]*?\*\//g, (m) => m.replace(/[^\n]/g, ' '))
    .replace(/\/\/[^\n]*/g, '')
    .replace(/R"([^(]*)\(([\s\S]*?)\)\1"/g, (m) => m.replace(/[^\n]/g, ' '))
    .replace(/"(?:\\.|[^"\\\n])*"/g, '""')
    .replace(/'(?:\\.|[^'\\\n])*'/g, "''");
  const r = [];
  const pile = [];
  let ligne = 1;
  let debutTete = 0;
  for (let i = 0; i < net.length; i++) {
    const c = net[i];
    if (c === '\n') ligne++;
    else if (c === '{') {
      const tete = net.slice(debutTete, i);
      const dansEspace = pile.every((p) => p.espace);
      const estEspace = /\bnamespace\b[^;{}]*$/.test(tete) || /extern\s+"C"\s*$/.test(tete);
      const m = dansEspace && !estEspace && !/\b(class|struct|enum|union)\b[^;{}()]*$/.test(tete) ? /([~\w:]+)\s*\([^;{}]*\)[^;{}()]*$/.exec(tete) : null;
      pile.push({ espace: estEspace, fonction: m && !/^(if|for|while|switch|return)$/.test(m[1]) ? m[1] : null, ligne: ligne - (tete.slice(tete.search(/\S|$/)).split('\n').length - 1) });
      debutTete = i + 1;
    } else if (c === '}') {
      const p = pile.pop();
      if (p?.fonction) r.push({ nom: p.fonction, lignes: ligne - p.ligne + 1 });
      debutTete = i + 1;
    } else if (c === ';' && pile.every((p) => p.espace)) debutTete = i + 1;
  }
  return r;
}

function rapport(titre, liste, mesure) {
  const tailles = liste.map((f) => ({ f: path.relative(racine, f), lignes: lignes(fs.readFileSync(f, 'utf8')) }));
  tailles.sort((a, b) => b.lignes - a.lignes);
  console.log(`## ${titre} : fichiers (${liste.length})`);
  for (const t of tailles.slice(0, n)) console.log(`${String(t.lignes).padStart(6)}  ${t.f}`);
  const fonctions = liste.flatMap((f) => mesure(f).map((x) => ({ ...x, f: path.relative(racine, f) })));
  fonctions.sort((a, b) => b.lignes - a.lignes);
  console.log(`## ${titre} : fonctions (${fonctions.length}, ${fonctions.filter((x) => x.lignes > 150).length} de plus de 150 lignes)`);
  for (const x of fonctions.slice(0, n)) console.log(`${String(x.lignes).padStart(6)}  ${x.nom}  (${x.f})`);
}

rapport('page (web/src)', fichiers(path.join(racine, 'web', 'src'), ['.ts', '.tsx']), fonctions_ts);
rapport('hôte (src)', fichiers(path.join(racine, 'src'), ['.cpp', '.hpp']), fonctions_cpp);

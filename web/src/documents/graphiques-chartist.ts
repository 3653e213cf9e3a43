// Ce que les rapports prennent de Chartist : le diagramme en barres et ses nœuds SVG, seuls
// (importés par leur nom, le reste de la bibliothèque ne va pas dans le morceau chargé à part).
export { BarChart, Svg } from 'chartist';

import { render } from 'preact';
import './styles.css';

function Chargement() {
  return (
    <div class="chargement" role="status">
      <img src="./medias/logos/logo.svg" alt="" width={96} height={96} />
      <h1>KALDRA Lumessa Pro</h1>
      <p>Chargement…</p>
    </div>
  );
}

const racine = document.getElementById('root');
if (racine) render(<Chargement />, racine);
